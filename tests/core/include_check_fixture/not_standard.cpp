// Not compiled: a file that the core include check must refuse, once for each kind of header it guards against.
#include "sound_output.hpp"

#include <QString>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
