#pragma once

// The commands' suggestions come from the one helper the component layer's errors use too.
#include "platform/text/Suggestion.h"

namespace tools {
using platform::text::didYouMean;
using platform::text::nearest;
}  // namespace tools
