#!/usr/bin/python3
"""Writes SMS-DELIVER PDUs with gammu, as a phone network would hand them to the modem.

One message per input line, tab-separated: id, gammu's entry type (Text,
ConcatenatedTextLong, ConcatenatedTextLong16bit), coding (gsm, ucs2, 8bit), sender and service
centre as hex of their UTF-8 bytes, a user-data header of our own as hex ("-": gammu's), the
service centre's time stamp (YYYY-MM-DD hh:mm:ss) and the text as hex of its UTF-8 bytes (for
8bit: the octets themselves).

One output line per PDU, tab-separated: id, the PDU as hex with the service-centre field in
front, the part's text as gammu split it (hex as above), and gammu's concatenation of the part:
reference (8-bit, or 16-bit), part number and total, -1 where gammu has none. A message gammu
refuses gives ERR, the id and the reason.
"""
import datetime
import sys

import gammu

for line in sys.stdin:
    line = line.rstrip("\n")
    if not line:
        continue
    ident, entry, coding, sender, centre, header, stamp, text = line.split("\t")
    raw = bytes.fromhex(text)
    try:
        parts = gammu.EncodeSMS({
            "Class": -1,
            "Unicode": coding == "ucs2",
            "Entries": [{"ID": entry, "Buffer": "x" if coding == "8bit" else raw.decode("utf-8")}],
        })
        for part in parts:
            part.update({
                "Number": bytes.fromhex(sender).decode("utf-8"),
                "SMSC": {"Location": 0, "Number": bytes.fromhex(centre).decode("utf-8"),
                         "Validity": "NA"},
                "Type": "Deliver",
                "DateTime": datetime.datetime.strptime(stamp, "%Y-%m-%d %H:%M:%S"),
            })
            if coding == "8bit":
                part.update({"Coding": "8bit", "Text": raw})
            if header != "-":
                part["UDH"] = {"Type": "UserUDH", "Text": bytes.fromhex(header)}
            pdu = gammu.EncodePDU(part, "Deliver")
            udh = part["UDH"]
            concatenation = [-1, -1, -1]
            if udh["Type"] in ("ConcatenatedMessages", "ConcatenatedMessages16bit"):
                wide = udh["Type"] == "ConcatenatedMessages16bit"
                concatenation = [udh["ID16bit" if wide else "ID8bit"], udh["PartNumber"],
                                 udh["AllParts"]]
            partText = part["Text"] if coding == "8bit" else part["Text"].encode("utf-8")
            print("\t".join([ident, pdu.hex(), partText.hex()] + [str(v) for v in concatenation]))
    except Exception as error:  # gammu raises its own error types
        print("ERR\t" + ident + "\t" + str(error).replace("\t", " ").replace("\n", " "))
