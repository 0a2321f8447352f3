# Fails when a file of the protocol library includes anything but the standard library, its own headers and the
# files library: no Qt, no ALSA or other system library, no POSIX or Linux header, no header of the platform,
# the window or the command-line tool. CORE_DIR is the folder to check; PLATFORM_DIRS the folders whose headers
# core must not include; OWN_DIRS those whose headers it may include in quotes (core, the receiver, files).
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
# Headers in angle brackets must be the C++ standard library's (C++20, with the <cxxx> forms of the C library) or
# nlohmann-json's: whatever else (POSIX and Linux headers such as unistd.h, sys/stat.h, iconv.h, regex.h; Qt; ALSA
# and the other system libraries) is refused, so a new system header cannot slip past a list of known ones.
set(standard_headers
    algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts condition_variable
    coroutine deque exception execution filesystem format forward_list fstream functional future initializer_list
    iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new
    numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set shared_mutex
    source_location span sstream stack stdexcept stop_token streambuf string string_view syncstream system_error
    thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
    cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef cstdint cstdio
    cstdlib cstring ctime cuchar cwchar cwctype
    nlohmann/json.hpp)
set(own_headers "")
foreach(dir IN LISTS OWN_DIRS)
    file(GLOB_RECURSE headers "${dir}/*.hpp" "${dir}/*.h")
    foreach(header IN LISTS headers)
        get_filename_component(name "${header}" NAME)
        list(APPEND own_headers "${name}")
    endforeach()
endforeach()
set(found "")
foreach(source IN LISTS sources)
    file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
        get_filename_component(name "${header}" NAME)
        set(angled FALSE)
        if(line MATCHES "include[ \t]*<")
            set(angled TRUE)
        endif()
        # A header in quotes must be one of our own: "unistd.h" would find the system's just the same.
        if((angled AND NOT header IN_LIST standard_headers) OR (NOT angled AND NOT name IN_LIST own_headers)
           OR name IN_LIST foreign_headers)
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
