#include "core/filehtal.h"
