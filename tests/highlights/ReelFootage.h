#pragma once

#include "../../tools/sample/SampleFootage.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Two small generated events shared by the reel tests that need real footage: 160×120 at
// 10 fps, two 3 s minutes of front and back cameras, frame numbers on the pictures.
struct ReelFootage {
    QTemporaryDir dir;
    QString first;
    QString second;

    static ReelFootage &shared()
    {
        static ReelFootage *footage = [] {
            auto *f = new ReelFootage;
            f->first = f->write(QTime(10, 0, 0), 1);
            f->second = f->write(QTime(11, 0, 0), 2);
            return f;
        }();
        return *footage;
    }

    QString write(QTime time, uint32_t seed)
    {
        sample::EventSpec spec;
        spec.start = QDateTime(QDate(2024, 5, 1), time);
        spec.minutes = 2;
        spec.secondsPerMinute = 3;
        spec.fps = 10;
        spec.seed = seed;
        spec.cameras = QStringList{QStringLiteral("front"), QStringLiteral("back")};
        spec.frameNumbers = true;
        QString error;
        const QString folder = sample::writeEvent(dir.path(), spec, &error);
        EXPECT_FALSE(folder.isEmpty()) << error.toStdString();
        return folder;
    }

    // A .cube file of edge 2 mapping everything to one colour.
    QString solidCube(const QString &name, float r, float g, float b)
    {
        const QString path = dir.filePath(name + QStringLiteral(".cube"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("LUT_3D_SIZE 2\n");
            for (int i = 0; i < 8; ++i)
                file.write(QStringLiteral("%1 %2 %3\n").arg(r).arg(g).arg(b).toUtf8());
        }
        return path;
    }
};
