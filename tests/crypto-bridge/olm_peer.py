#!/usr/bin/python3
"""An Olm v1 peer made with python3-olm (libolm's own Python binding), for
the bridge's interoperability test. Reads one JSON request per line on
stdin and answers with one JSON line on stdout. Texts travel as base64."""

import base64
import json
import sys

import olm

account = olm.Account()
sessions = []  # newest last


def b64(data):
    return base64.b64encode(data).decode()


def handle(request):
    op = request["op"]
    if op == "identity":
        keys = account.identity_keys
        return {"curve": keys["curve25519"], "ed": keys["ed25519"]}
    if op == "one_time_key":
        account.generate_one_time_keys(1)
        key = list(account.one_time_keys["curve25519"].values())[0]
        account.mark_keys_as_published()
        return {"key": key}
    if op == "outbound":
        sessions.append(olm.OutboundSession(account, request["curve"], request["key"]))
        return {}
    if op == "encrypt":
        message = sessions[-1].encrypt(base64.b64decode(request["text"]).decode())
        return {"type": message.message_type, "body": message.ciphertext}
    if op == "decrypt":
        if request["type"] == 0:
            message = olm.OlmPreKeyMessage(request["body"])
            for session in sessions:
                if session.matches(message, request["curve"]):
                    return {"text": b64(session.decrypt(message).encode())}
            session = olm.InboundSession(account, message, request["curve"])
            account.remove_one_time_keys(session)
            sessions.append(session)
            return {"text": b64(session.decrypt(message).encode())}
        message = olm.OlmMessage(request["body"])
        return {"text": b64(sessions[-1].decrypt(message).encode())}
    if op == "sign":
        return {"signature": account.sign(base64.b64decode(request["message"]).decode())}
    if op == "verify":
        try:
            olm.ed25519_verify(request["key"], base64.b64decode(request["message"]).decode(),
                               request["signature"])
            return {"ok": True}
        except olm.OlmVerifyError:
            return {"ok": False}
    raise ValueError("unknown op " + op)


for line in sys.stdin:
    try:
        answer = handle(json.loads(line))
    except Exception as error:  # reported to the test, which fails on it
        answer = {"error": "%s: %s" % (type(error).__name__, error)}
    sys.stdout.write(json.dumps(answer) + "\n")
    sys.stdout.flush()
