#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

// Background jobs kept until the test runs them, one by one or all: hand runner() to what would
// start them on a worker (a model's telemetry runner), then run them on the test's thread.
struct HeldJobs {
    std::deque<std::function<void()>> jobs;
    std::function<void(std::function<void()>)> runner()
    {
        return [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    }
    // Runs the oldest job and delivers what it hands back.
    void runOne()
    {
        ASSERT_FALSE(jobs.empty());
        auto job = std::move(jobs.front());
        jobs.pop_front();
        job();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void runAll()
    {
        while (!jobs.empty())
            runOne();
    }
};
