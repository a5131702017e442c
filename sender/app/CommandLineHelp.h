#pragma once
// What `pagosend --help` prints; the manual page is made from it at build time.

namespace pagora {

inline constexpr char kSenderHelp[] =
    "Aufruf: pagosend SCHLEIFE [RUFNUMMER]\n"
    "       pagosend --help | --version\n"
    "\n"
    "Der Sender von Pagora: ein Lauf je Alarmierung. Der Monitor startet ihn mit dem\n"
    "verschlüsselten Namen der Schleife (bei einer Test-SMS mit der verschlüsselten\n"
    "Testkennung und der Rufnummer). pagosend liest den Alarmplan SMSConfig2.dat, entscheidet,\n"
    "welche Gruppen jetzt fällig sind, verschickt ihre SMS über das GSM-Modem und schreibt ein\n"
    "Sendeprotokoll ins Verzeichnis des Programms. Von Hand: pagora-admin alarm SCHLEIFE oder\n"
    "pagora-admin test-sms RUFNUMMER.\n"
    "\n"
    "Optionen (nur als einziges Argument):\n"
    "  --help       diese Hilfe zeigen und beenden\n"
    "  --version    die Version zeigen und beenden\n"
    "\n"
    "Umgebung:\n"
    "  PAGORA_COM_DEVICE     serielles Gerät des GSM-Modems; %d steht für die Portnummer\n"
    "  PAGORA_SENDER_HIDDEN  1: ohne Hauptfenster (so startet ihn der Monitor)\n"
    "\n"
    "Einrichtung und Betrieb: /usr/share/doc/pagora/Betriebshandbuch.md\n";

}  // namespace pagora
