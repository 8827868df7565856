/*
 * Prints the float in to_chars' shortest round-trip form and parses that text back as a double,
 * falling back to the widened float.
 */
#include "model/ShortestFloat.h"

#include <charconv>
#include <system_error>

double shortestFloat(float value)
{
    char buffer[64];
    const auto printed = std::to_chars(buffer, buffer + sizeof buffer, value);
    double shortest = static_cast<double>(value);
    if (printed.ec == std::errc())
        std::from_chars(buffer, printed.ptr, shortest); // leaves `shortest` as it was on failure
    return shortest;
}
