/*
 * Loads the scenario on a worker thread whose unlocked results are read only after a join;
 * thread_, declared last, starts once they exist.
 */
#include "script/scenario_loading.h"

namespace velmora {

scenario_loading::scenario_loading()
    : thread_([this] { result_ = scenario::load(&error_); })
{
}

scenario_loading::~scenario_loading()
{
    if (thread_.joinable())
        thread_.join();
}

std::optional<scenario> scenario_loading::take(QString* error)
{
    if (thread_.joinable())
        thread_.join();
    if (!result_)
        *error = error_;
    return std::move(result_);
}

} // namespace velmora
