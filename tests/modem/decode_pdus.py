#!/usr/bin/python3
"""Decodes SMS-SUBMIT PDUs with gammu, one hex PDU per input line.

Each output line is tab-separated: OK, destination number ("+" in front when the number is
international), service-centre number, relative validity as gammu names it, and the decoded
text as hex of its UTF-8 bytes. A PDU gammu rejects gives ERR and the reason.
"""
import sys

import gammu

for line in sys.stdin:
    pdu = line.strip()
    if not pdu:
        continue
    try:
        sms = gammu.DecodePDU(bytes.fromhex(pdu))
    except Exception as error:  # gammu raises its own error types
        print("ERR\t" + str(error).replace("\t", " ").replace("\n", " "))
        continue
    print("\t".join([
        "OK",
        sms["Number"],
        sms["SMSC"]["Number"],
        sms["SMSC"]["Validity"],
        sms["Text"].encode("utf-8").hex(),
    ]))
