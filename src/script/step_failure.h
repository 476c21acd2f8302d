#pragma once

#include <QString>

namespace velmora {

// A line that cannot be carried out. Thrown by a command and caught by the
// step, which reports it with the line's place and stops there.
struct step_failure {
    QString what;
};

} // namespace velmora
