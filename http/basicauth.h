#pragma once

// HTTP Basic, as recorders send it in their URLs (http://user:password@box/…):
// the Authorization header's user and password.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// "Basic dXNlcjpwYXNz" → {"user", "pass"}; none for anything else.
std::optional<std::pair<std::string, std::string>> basicCredentials(std::string_view header);
// Whether `a` is `b`, in a time that does not tell how much of a guess was right.
bool sameInConstantTime(std::string_view a, std::string_view b);
