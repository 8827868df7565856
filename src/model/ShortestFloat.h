#pragma once

// A 32-bit float as the double that prints it shortest (1.1f as 1.1, not 1.100000023841858):
// the number a stored float is written as, so files read the same as the value that was set.
// The shortest text of the largest floats lies just above their exact value; JsonReader's
// optionalFloat reads it back.
double shortestFloat(float value);
