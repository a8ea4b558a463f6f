#pragma once

// Everything a C++ host of the cipher library includes.
#include "platform/component/Registry.h"
#include "ravelin/Interfaces.h"
#include "ravelin/Twofish.h"
#include "ravelin/clsDS2.h"
#include "ravelin/clsECG.h"
#include "ravelin/clsRijndael.h"
#include "ravelin/clsSerpent.h"
