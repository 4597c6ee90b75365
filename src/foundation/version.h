// Kaveo's version, as its version line shows it: "Kaveo -- Version 0.0.3".
#pragma once

constexpr const char KaveoVersion[] = "0.0.3";
