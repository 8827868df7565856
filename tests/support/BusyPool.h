#pragma once

#include "platform/TsanHandOver.h"

#include <QSemaphore>
#include <QThreadPool>

// A pool of one thread that a job of its own holds until release() (or the destructor): as a pool
// whose threads are all busy, work given to it waits for a free thread.
class BusyPool
{
  public:
    BusyPool()
    {
        m_pool.setMaxThreadCount(1);
        m_pool.start(handover::carry([this] {
            m_holding.release();
            m_gate.acquire();
        }));
        m_holding.acquire();
    }
    ~BusyPool() { release(); }
    BusyPool(const BusyPool &) = delete;
    BusyPool &operator=(const BusyPool &) = delete;

    QThreadPool &pool() { return m_pool; }
    // Frees the pool's thread and waits for what was queued behind the holding job.
    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate.release();
        }
        m_pool.waitForDone();
    }

  private:
    QSemaphore m_holding, m_gate;
    bool m_released = false;
    QThreadPool m_pool; // last: destroyed first, once its job is let go
};
