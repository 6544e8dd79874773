// For the few cases about state that nothing can put back (the video layer
// keeps an accepted surface for the whole run): whether this case is the
// first of its process, so that it still sees the power-on state.
#pragma once

namespace support {

bool first_case_in_process();

}  // namespace support
