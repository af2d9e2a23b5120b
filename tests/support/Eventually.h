#pragma once
// Bounded wait for a condition that another thread or process makes true.
#include <chrono>
#include <functional>

// True once the condition held; false when the limit passed first.
bool EventuallyTrue(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
