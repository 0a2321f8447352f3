// The icons of the page control's tabs.
#pragma once

#include <QIcon>
#include <array>

// TabIcons: red, yellow, green, cyan and blue squares (0..4), then yellow, green, cyan, blue and red discs
// (5..9), 16 x 16 on a transparent background.
std::array<QIcon, 10> TabIcons();
