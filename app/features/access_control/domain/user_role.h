#pragma once

// The role lives beside the user in the core; team access reads it from there.
#include "core/session/user_role.h"
