#pragma once

// This process's threads as the system lists them (/proc/self/task on Linux): each one's id,
// name and niceness. Empty elsewhere.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <vector>

namespace process_threads
{

struct Thread {
    int id = 0;
    QByteArray name;
    int niceness = 0;
};

// The threads whose name is one of `names` (all of them when `names` is empty).
inline std::vector<Thread> list(const QList<QByteArray> &names = {})
{
    std::vector<Thread> threads;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue; // ended meanwhile
        Thread thread;
        thread.id = task.toInt();
        thread.name = comm.readAll().trimmed();
        if (!names.isEmpty() && !names.contains(thread.name))
            continue;
        const QByteArray line = stat.readAll();
        // The fields after the name in parentheses; the niceness is the 17th of them.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() <= 16)
            continue;
        thread.niceness = fields[16].toInt();
        threads.push_back(std::move(thread));
    }
    return threads;
}

} // namespace process_threads
