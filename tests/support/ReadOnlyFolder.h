#pragma once

// Makes a folder refuse changes to its entries for the life of the object: by its permission
// bits for an ordinary user, by the immutable flag for root (whom permission bits do not stop).
// active() is false when neither works here; tests skip then.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

class ReadOnlyFolder
{
  public:
    explicit ReadOnlyFolder(const QString &path) : m_path(QFile::encodeName(path))
    {
        if (::geteuid() != 0) {
            m_active = ::chmod(m_path.constData(), 0555) == 0;
            return;
        }
        m_active = setImmutable(true);
    }
    ~ReadOnlyFolder() { release(); }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

    bool active() const { return m_active; }

    void release()
    {
        if (!m_active)
            return;
        if (::geteuid() != 0)
            ::chmod(m_path.constData(), 0755);
        else
            setImmutable(false);
        m_active = false;
    }

  private:
    bool setImmutable(bool on)
    {
        const int fd = ::open(m_path.constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    QByteArray m_path;
    bool m_active = false;
};

// Points the home Trash at a folder for the life of the object.
class TrashHome
{
  public:
    explicit TrashHome(const QString &dataHome)
        : m_old(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
    }
    ~TrashHome()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }

  private:
    QByteArray m_old;
    bool m_had;
};
