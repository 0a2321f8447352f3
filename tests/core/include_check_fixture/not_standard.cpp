// Not compiled: a file that the core include check must refuse, once for each kind of header it guards against
// (<regex> is standard and passes).
#include "regex.h"
#include "sound_output.hpp"

#include <QString>
#include <cmath>
#include <iconv.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>
