# Fails when a file of the protocol library includes anything but the standard library, its own headers and the
# files library: no Qt, no ALSA or other system library, no POSIX or Linux header, no header of the platform,
# the window or the command-line tool. CORE_DIR is the folder to check; PLATFORM_DIRS the folders whose headers
# core must not include.
cmake_policy(SET CMP0057 NEW) # if(... IN_LIST ...)
file(GLOB_RECURSE sources "${CORE_DIR}/*.hpp" "${CORE_DIR}/*.cpp" "${CORE_DIR}/*.h")
set(foreign_headers "")
foreach(dir IN LISTS PLATFORM_DIRS)
    file(GLOB_RECURSE headers "${dir}/*.hpp" "${dir}/*.h")
    foreach(header IN LISTS headers)
        get_filename_component(name "${header}" NAME)
        list(APPEND foreign_headers "${name}")
    endforeach()
endforeach()
# System headers outside the C++ standard library: POSIX and Linux (unistd.h, fcntl.h, sys/..., ...), and the
# libraries of the platform.
set(system_pattern "^(Q|qt|alsa/|sound/|ptt/|capture/|audio_input/|hamlib/|sndfile|samplerate|pulse/|sys/|linux/|asm/|netinet/|arpa/|unistd|fcntl|poll|dirent|termios|pthread|signal|dlfcn|spawn|sched|semaphore|syslog|pwd|grp|glob|fnmatch|wordexp|libgen|strings|mqueue|aio)")
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
        get_filename_component(name "${header}" NAME)
        if(header MATCHES "${system_pattern}" OR name IN_LIST foreign_headers)
            list(APPEND found "${source}: ${header}")
        endif()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " listed)
    message(FATAL_ERROR "core includes what is not standard C++ or its own:\n  ${listed}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of ${CORE_DIR} checked")
