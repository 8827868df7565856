#pragma once

// Registers the application's own resources (release notes, help table). The ui library is
// static, so its resources are registered by hand; calling this more than once is harmless.
void initAppResources();
