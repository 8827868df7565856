#pragma once

#include <QString>

// The name the program and its tools go by towards the platform: QStandardPaths builds the
// folders of the settings (and whatever else is kept per application) from it, so every
// executable that reads or writes the user's data sets the same one and they share one place.
namespace programidentity
{

// "Vantorel Pro", with no organization name.
QString applicationName();
// Sets the application's names; call right after making the Q*Application.
void apply();

} // namespace programidentity
