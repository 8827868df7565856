#pragma once

#include "model/EventSidecarStore.h"
#include "platform/Json.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Two event folders in a temporary tree, a user-defaults file beside them and a fresh sidecar
// cache: the ground every per-event store test stands on. `writes` lists the keys written.
class StoreFixture : public ::testing::Test
{
  protected:
    explicit StoreFixture(const char *category) : m_category(category) {}

    void SetUp() override
    {
        folder = root.filePath(m_category + "/2024-05-01_12-30-45");
        other = root.filePath(m_category + "/2024-05-02_08-00-00");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(other));
        QObject::connect(&defaults, &UserDefaults::changed,
                         [this](const QString &key) { writes.append(key); });
    }

    void writeSidecar(const QByteArray &bytes)
    {
        QFile f(folder + "/.vantorelpro");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    Json sidecarFile() const
    {
        QFile f(folder + "/.vantorelpro");
        if (!f.open(QIODevice::ReadOnly))
            return nullptr;
        return json::parse(f.readAll()).value_or(nullptr);
    }

    QString m_category;
    QTemporaryDir root;
    UserDefaults defaults{root.filePath("defaults.json")};
    EventSidecarStore sidecar;
    QString folder;
    QString other;
    QStringList writes;
};
