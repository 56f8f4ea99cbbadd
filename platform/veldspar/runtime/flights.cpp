#include "flights.h"

std::atomic<uint32_t> __veldspar_flights[1u << VELDSPAR_FLIGHT_SLOT_BITS];
