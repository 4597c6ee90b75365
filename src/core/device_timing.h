// What the instruction step asks of every device: the cycles until it next
// changes something the processor, the picture or the sound can observe.
#pragma once
#include <cstdint>

// Further than any run reaches, small enough that clock arithmetic never overflows.
constexpr int32_t NoDeviceEvent = 1 << 24;
