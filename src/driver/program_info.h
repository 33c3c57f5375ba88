#pragma once
// The program's fixed names and version.

#include <string_view>

namespace driver {

inline constexpr std::string_view kShortName = "WORDPOST";
inline constexpr std::string_view kProductTitle = "Lexigrid Vantor";
inline constexpr std::string_view kProgramTitle = "Lexigrid Msg Convertor";
inline constexpr std::string_view kVersionText = "1.10";

}  // namespace driver
