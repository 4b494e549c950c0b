#pragma once
// The keyboard layout argument handed to the sibling programs.

#include <QString>

namespace kernel {

// "Ru", "En" or "Ua" by the input method's language, "Xx" for any other.
QString keyboardLanguage();

}  // namespace kernel
