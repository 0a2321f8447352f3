// The operator's messages, in Russian, for files that cannot be read or written and for files that are not sets.
#pragma once

#include <QString>

namespace velmar {
class FileError;
class ParameterSetError;
} // namespace velmar

// What failed, the full path, the reason.
QString FileErrorMessage(const velmar::FileError& error);

// That the file is not a parameter set, the full path, and what is wrong in which field.
QString ParameterSetErrorMessage(const velmar::ParameterSetError& error);
