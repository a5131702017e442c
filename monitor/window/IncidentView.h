#pragma once
// The tally of the incident under way, as the main window shows it beside the alarms:
//   Einsatz: Nord, Süd
//   komme 4 · später 1 · nein 2
//   offen 5 · unklar 0
//   AGT 2 von 4 · MA 1 von 1 · GF 1
//   Kräfte 4 von 6
//   NACHALARMIERUNG ausgelöst
// Functions are those of which someone comes and those a rule asks for ("von" the minimum);
// the head count line only with a minimum, the last line only once the re-alarm went out.

#include <string>

#include "common/AlarmOutputs.h"

namespace pagora {

// UTF-8, one line per "\n".
std::string IncidentViewText(const IncidentStatus& incident);

}  // namespace pagora
