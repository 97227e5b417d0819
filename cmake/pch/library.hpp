// Precompiled for the libraries of the test build (cmake/kestrune.cmake):
// the standard and fmt headers nearly every file reads. Only headers that
// cost each file a parse belong here; one that leaves templates to
// instantiate in every file using the header (nlohmann/json's literals, Beast)
// would make every file pay for it instead.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>
