#!/usr/bin/python3
"""Prints the SMS a phone received, one hex SMS-SUBMIT PDU per input line, decoded by gammu.

Usage: decode_sms.py PDU_FILE   Output: one block per SMS (destination, number type, text);
the last line is "numbers: " and the destination numbers, comma-separated, for the caller.
"""
import sys

import gammu

TYPES = {0x91: "international", 0x81: "unbekannt/national", 0xA1: "national"}


def destination_type(pdu: bytes) -> int:
    sca_len = pdu[0]
    pos = 1 + sca_len  # first octet of the SMS-SUBMIT
    pos += 2           # first octet and message reference
    return pdu[pos + 1]  # after the address length: the type of address


numbers = []
with open(sys.argv[1]) as f:
    for n, line in enumerate(l.strip() for l in f if l.strip()):
        pdu = bytes.fromhex(line)
        sms = gammu.DecodePDU(pdu)
        kind = destination_type(pdu)
        numbers.append(sms["Number"])
        print(f"SMS {n + 1}: an {sms['Number']} (Nummerntyp 0x{kind:02X}, {TYPES.get(kind, '?')})")
        print(f"  Text: {sms['Text']}")
print("numbers: " + ",".join(numbers))
