"""The JSON texts a host hands to the library: a client configuration and an
invocation on a signed-in client."""

import json


def client_config(token, **changes):
    """The ten configuration values of this host, with `changes` applied."""
    values = {
        "serviceAccountToken": token,
        "programmingLanguage": "Python",
        "sdkVersion": "0.1.0",
        "integrationName": "Host tests",
        "integrationVersion": "1.0.0",
        "requestLibraryName": "ctypes",
        "requestLibraryVersion": "1.1.0",
        "os": "linux",
        "osVersion": "6.1.0",
        "architecture": "x86_64",
    }
    values.update(changes)
    return values


def invocation(client_id, name, **parameters):
    """The invocation text of operation `name` on the client with that id."""
    return json.dumps({"invocation": {"clientId": int(client_id),
                                      "parameters": {"name": name, "parameters": parameters}}})
