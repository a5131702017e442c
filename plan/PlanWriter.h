#pragma once
// Serialises an alarm plan into the bytes of SMSConfig2.dat, the exact inverse of the reader:
// scrambled names and person texts, plain group names inside loop records, short or long
// string and count forms as the lengths demand, format version 100.

#include <string>

#include "plan/AlarmPlan.h"

namespace pagora {

std::string WritePlan(const AlarmPlan& plan);

}  // namespace pagora
