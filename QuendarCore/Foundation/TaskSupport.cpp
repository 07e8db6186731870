#include "Foundation/TaskSupport.h"

#include <pthread.h>

#include <string>

namespace quendar::core::detail {

void nameCurrentThread(std::string_view name) {
    const std::string cut(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), cut.c_str());
}

}  // namespace quendar::core::detail
