#pragma once

#include "script/scenario.h"

#include <QString>

#include <optional>
#include <thread>

namespace velmora {

// Loads "scenario.txt" on a thread of its own from the moment it is made, so
// that reading a large script overlaps the toolkit's start; take() waits for
// it. Made on the main thread after that thread has made itself known to Qt
// (QThread::currentThread()), as the file is read through Qt's classes.
class scenario_loading {
public:
    scenario_loading();
    ~scenario_loading();
    scenario_loading(const scenario_loading&) = delete;
    scenario_loading& operator=(const scenario_loading&) = delete;

    // The loaded line list, or nothing with `error` set as scenario::load sets it.
    std::optional<scenario> take(QString* error);

private:
    std::optional<scenario> result_;
    QString error_;
    std::thread thread_;
};

} // namespace velmora
