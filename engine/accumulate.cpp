#include "engine/accumulate.h"
