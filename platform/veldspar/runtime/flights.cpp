#include "flights.h"

std::atomic<uint32_t> g_flights[1u << kFlightSlotBits];
