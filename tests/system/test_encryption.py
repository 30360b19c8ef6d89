"""Encryption levels and refusals: the options that the client library gets, and what real brokers make of them."""

import pytest

from support import certs, configuration
from support.configuration import broker, will
from support.device import client_library_calls
from support.mosquitto import TLS_PORT
from support.records import BrokerStatus
from support.scriptedbroker import tls12_context, tls_context
from support.waiting import wait_until

DIRECTORY = "/VEL/UserApps/Config/MQTT/"
SYSTEM_TRUST_STORE = "/etc/ssl/certs/ca-certificates.crt"

# What broker operators set today: ephemeral key exchange only.
MODERN_CIPHERS = "ECDHE+AESGCM:DHE+AESGCM"

CONNECTED = BrokerStatus(1, 0, 0)
FAILED = BrokerStatus(0, 0, -1)

FILES = {"CAFileName": "ca.crt", "ClientCertificateFileName": "client.crt", "ClientKeyFileName": "client.key"}


def tls_broker(level, identifier=1, **attributes):
    return broker(identifier, EncryptionType=level, Port=TLS_PORT, **(FILES | attributes))


def start_with(device, *brokers):
    configuration.write(list(brokers))
    return device.run()


# The option records, field by field.

# What the library's initialisers hold in the fields that a connection doesn't set.
UNTOUCHED_CONNECT = {
    "serverURIcount": 0,
    "serverURIs": False,
    "MQTTVersion": 0,
    "returned.serverURI": None,
    "returned.MQTTVersion": 0,
    "returned.sessionPresent": 0,
    "binarypwd.len": 0,
    "binarypwd.data": False,
    "maxInflightMessages": -1,
    "cleanstart": 0,
    "httpHeaders": False,
    "httpProxy": False,
    "httpsProxy": False,
}
UNTOUCHED_TLS = {
    "sslVersion": 0,
    "verify": 0,
    "CApath": None,
    "ssl_error_cb": False,
    "ssl_error_context": False,
    "ssl_psk_cb": False,
    "ssl_psk_context": False,
    "disableDefaultTrustStore": 0,
    "protos": False,
    "protos_len": 0,
}


CONNECT_RECORD = {
    "struct_id": "MQTC",
    "struct_version": 4,
    "keepAliveInterval": 33,
    "cleansession": 0,
    "reliable": 1,
    "will": {
        "struct_id": "MQTW",
        "struct_version": 1,
        "topicName": "plc/gone",
        "message": "down",
        "retained": 0,
        "qos": 0,
        "payload.len": 0,
        "payload.data": False,
    },
    "username": "anna",
    "password": "öl",
    "connectTimeout": 15,
    "retryInterval": 20,
} | UNTOUCHED_CONNECT


def tls_record(trust_store=None, key_store=None, private_key=None, verify=0):
    return {
        "struct_id": "MQTS",
        "struct_version": 0,
        "trustStore": trust_store,
        "keyStore": key_store,
        "privateKey": private_key,
        "privateKeyPassword": None,
        "enabledCipherSuites": "DEFAULT:!ECDH",
        "enableServerCertAuth": verify,
    } | UNTOUCHED_TLS


NO_FILES = tls_record()
TLS_RECORDS = {
    0: NO_FILES,
    1: NO_FILES,
    2: tls_record(trust_store=DIRECTORY + "ca.crt", verify=1),
    3: tls_record(trust_store=SYSTEM_TRUST_STORE, verify=1),
    4: tls_record(DIRECTORY + "ca.crt", DIRECTORY + "client.crt", DIRECTORY + "client.key", verify=1),
    6: NO_FILES,
    255: NO_FILES,
}


def test_every_field_that_the_client_library_gets(device):
    attributes = {"UserName": "anna", "Password": "öl", "KeepAlive": 33, "CleanSession": 0} | will(4, topic="plc/gone")
    device.tags.write(configuration.WILLS_AT, b"down\0")
    levels = enumerate(TLS_RECORDS, 1)
    device.configure(brokers=[tls_broker(level, n, ConnectionInterval=0, **attributes) for n, level in levels])
    device.run(spy=True)
    calls = client_library_calls("connect")
    assert len(calls) == len(TLS_RECORDS)
    for level, call in zip(TLS_RECORDS, calls):
        assert (level, call["options"]) == (level, CONNECT_RECORD | {"ssl": TLS_RECORDS[level]})


def test_every_field_at_level_5(device):
    """A token takes the place of the password; without a key file it is empty."""
    device.configure(brokers=[tls_broker(5, ConnectionInterval=0, UserName="anna", Password="secret")])
    device.run(spy=True)
    options = client_library_calls("connect")[0]["options"]
    assert (options["username"], options["password"]) == ("unused", "")
    key = DIRECTORY + "client.key"
    assert options["ssl"] == tls_record(DIRECTORY + "ca.crt", private_key=key, verify=1)


@pytest.mark.parametrize("level", [0, 2])
def test_fields_without_user_password_and_will_are_null(device, level):
    device.configure(brokers=[tls_broker(level, ConnectionInterval=0, KeepAlive=0, CleanSession=1)])
    device.run(spy=True)
    options = client_library_calls("connect")[0]["options"]
    assert (options["username"], options["password"], options["will"]) == (None, None, None)
    assert (options["keepAliveInterval"], options["cleansession"]) == (0, 1)


# Real brokers.


def test_level_0_connects_in_the_clear(device, mosquitto):
    partner = mosquitto()
    start_with(device, broker())
    assert device.broker() == CONNECTED
    assert partner.logged(r"New client connected from 127\.0\.0\.1:\d+ as plc-1 \(p2, c1, k60\)")


@pytest.mark.parametrize("level", [1, 6])
def test_levels_without_verification_take_any_certificate(device, mosquitto, level):
    mosquitto(TLS_PORT, tls=certs.Authority("unknown").issue("server"))
    start_with(device, tls_broker(level))
    assert device.broker() == CONNECTED


@pytest.mark.parametrize("kind", ["ecdsa", "rsa"])
def test_level_2_connects_with_the_right_authority(device, mosquitto, kind):
    mosquitto(TLS_PORT, tls=certs.Authority("ca", kind).issue("server"))
    start_with(device, tls_broker(2))
    assert device.broker() == CONNECTED


def test_level_2_refuses_another_authority(device, mosquitto):
    certs.Authority("ca")
    mosquitto(TLS_PORT, tls=certs.Authority("other").issue("server"))
    start_with(device, tls_broker(2))
    assert device.broker() == FAILED


def test_level_2_needs_its_authority_file(device, mosquitto):
    authority = certs.Authority("ca")
    mosquitto(TLS_PORT, tls=authority.issue("server"))
    start_with(device, tls_broker(2, CAFileName="absent.crt"))
    assert device.broker() == FAILED


def test_level_2_does_not_take_rubbish_for_an_authority(device, mosquitto):
    mosquitto(TLS_PORT, tls=certs.Authority("unknown").issue("server"))
    (configuration.DIRECTORY / "ca.crt").write_bytes(bytes(range(256)) * 16)
    start_with(device, tls_broker(2))
    assert device.broker() == FAILED


def test_chain_is_verified_and_the_host_name_is_not(device, mosquitto):
    mosquitto(TLS_PORT, tls=certs.Authority("ca").issue("server", common_name="elsewhere.example"))
    start_with(device, tls_broker(2))
    assert device.broker() == CONNECTED


def test_authority_file_that_comes_later_is_taken_at_the_next_attempt(device, mosquitto):
    authority = certs.Authority("ca")
    mosquitto(TLS_PORT, tls=authority.issue("server"))
    hidden = authority.certificate.rename(configuration.DIRECTORY / "hidden.crt")
    start_with(device, tls_broker(2))
    assert device.broker() == FAILED
    hidden.rename(authority.certificate)
    device.wait_connected()


@pytest.mark.system_trust_store
def test_level_3_trusts_what_the_system_trusts(device, mosquitto):
    authority = certs.Authority("store")
    with open(SYSTEM_TRUST_STORE, "wb") as store:
        store.write(authority.certificate.read_bytes())
    mosquitto(TLS_PORT, tls=authority.issue("server"))
    start_with(device, tls_broker(3))
    assert device.broker() == CONNECTED


def test_level_3_ignores_the_configured_authority(device, mosquitto):
    mosquitto(TLS_PORT, tls=certs.Authority("ca").issue("server"))
    start_with(device, tls_broker(3))
    assert device.broker() == FAILED


def test_level_4_shows_its_client_certificate(device, mosquitto):
    authority = certs.Authority("ca")
    authority.issue("client", common_name="press")
    mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    start_with(device, tls_broker(4))
    assert device.broker() == CONNECTED


def test_broker_that_wants_a_client_certificate_refuses_level_2(device, mosquitto):
    authority = certs.Authority("ca")
    partner = mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    start_with(device, tls_broker(2))
    assert device.broker() == FAILED
    assert partner.logged("peer did not return a certificate")


def test_level_4_fails_with_a_certificate_of_another_authority(device, mosquitto):
    authority = certs.Authority("ca")
    certs.Authority("other").issue("client")
    mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    start_with(device, tls_broker(4))
    assert device.broker() == FAILED


def test_level_4_fails_with_a_key_of_another_certificate(device, mosquitto):
    authority = certs.Authority("ca")
    authority.issue("client")
    authority.issue("stranger")
    mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    start_with(device, tls_broker(4, ClientKeyFileName="stranger.key"))
    assert device.broker() == FAILED


@pytest.mark.parametrize("missing", ["CAFileName", "ClientCertificateFileName", "ClientKeyFileName"])
def test_level_4_needs_each_of_its_files(device, mosquitto, missing):
    authority = certs.Authority("ca")
    authority.issue("client")
    mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    start_with(device, tls_broker(4, **{missing: "absent"}))
    assert device.broker() == FAILED


def test_level_4_asks_nobody_for_the_passphrase_of_its_key(device, mosquitto):
    authority = certs.Authority("ca")
    client = authority.issue("client")
    client.key.write_text("-----BEGIN ENCRYPTED PRIVATE KEY-----\n" + client.key.read_text())
    mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    device.configure(brokers=[tls_broker(4)])
    device.run(spy=True)
    assert device.broker() == FAILED
    assert client_library_calls("connect")[0]["options"]["ssl"]["privateKey"] == DIRECTORY + "client.key/"


def test_level_5_connects_as_user_unused(device, mosquitto):
    authority = certs.Authority("ca", "rsa")
    authority.issue("client")
    partner = mosquitto(TLS_PORT, tls=authority.issue("server"))
    start_with(device, tls_broker(5, UserName="anna", Password="secret", JWTAlgorithm="RS256"))
    assert device.broker() == CONNECTED
    assert partner.logged(r"as plc-1 \(p2, c1, k60, u'unused'\)")


def test_level_5_refuses_another_authority(device, mosquitto):
    certs.Authority("ca").issue("client")
    mosquitto(TLS_PORT, tls=certs.Authority("other").issue("server"))
    start_with(device, tls_broker(5, JWTAlgorithm="ES256"))
    assert device.broker() == FAILED


def test_level_5_shows_no_client_certificate(device, mosquitto):
    authority = certs.Authority("ca")
    authority.issue("client")
    partner = mosquitto(TLS_PORT, tls=authority.issue("server"), client_authority=authority.certificate)
    start_with(device, tls_broker(5, JWTAlgorithm="ES256"))
    assert device.broker() == FAILED
    assert partner.logged("peer did not return a certificate")


def test_tls_client_fails_at_a_plain_broker(device, mosquitto):
    mosquitto(TLS_PORT)
    start_with(device, tls_broker(1))
    assert device.broker().connected == 0
    assert device.broker().code != 0


def test_tls13_is_taken_where_the_broker_has_it(device, scripted):
    partner = scripted(TLS_PORT, tls=tls_context(certs.Authority("ca").issue("server")))
    start_with(device, tls_broker(2))
    assert device.broker() == CONNECTED
    assert [version for _, version in partner.ciphers] == ["TLSv1.3"]


def test_tls12_broker_with_rsa_certificate_and_dhe_is_reached(device, scripted):
    server = certs.Authority("ca", "rsa").issue("server")
    parameters = certs.diffie_hellman_parameters()
    partner = scripted(TLS_PORT, tls=tls12_context(server, MODERN_CIPHERS, parameters))
    start_with(device, tls_broker(2))
    assert device.broker() == CONNECTED
    assert partner.ciphers == [("DHE-RSA-AES256-GCM-SHA384", "TLSv1.2")]


def test_tls12_broker_with_rsa_key_exchange_is_reached(device, scripted):
    server = certs.Authority("ca", "rsa").issue("server")
    partner = scripted(TLS_PORT, tls=tls12_context(server, "kRSA+AESGCM"))
    start_with(device, tls_broker(2))
    assert device.broker() == CONNECTED
    assert partner.ciphers == [("AES256-GCM-SHA384", "TLSv1.2")]


@pytest.mark.parametrize("kind", ["ecdsa", "rsa"])
def test_tls12_broker_that_only_offers_ecdhe_is_out_of_reach(device, scripted, kind):
    server = certs.Authority("ca", kind).issue("server")
    partner = scripted(TLS_PORT, tls=tls12_context(server, MODERN_CIPHERS))
    start_with(device, tls_broker(2))
    assert device.broker() == FAILED
    assert partner.connections > 0
    assert all("no shared cipher" in error for error in partner.errors)


# Passwords and refusals.


def test_right_password_connects(device, mosquitto):
    partner = mosquitto(users={"anna": "secret"})
    start_with(device, broker(UserName="anna", Password="secret"))
    assert device.broker() == CONNECTED
    assert partner.logged(r"u'anna'")


@pytest.mark.parametrize("user, password", [("anna", "wrong"), ("nobody", "secret"), ("", "")])
def test_wrong_credentials_leave_the_brokers_code(device, mosquitto, user, password):
    mosquitto(users={"anna": "secret"})
    start_with(device, broker(UserName=user, Password=password))
    assert device.broker() == BrokerStatus(0, 0, 5)


@pytest.mark.parametrize("code", [1, 2, 3, 4, 5, 99])
def test_refusal_code_of_the_broker_stands_in_the_status_block(device, scripted, code):
    partner = scripted()
    partner.refuse = code
    device.configure(brokers=[broker(ConnectionInterval=0)])
    device.run()
    assert device.broker() == BrokerStatus(0, 0, code)
    # The library tries the older protocol before it gives up.
    assert [(connect.protocol, connect.level) for connect in partner.connects] == [("MQTT", 4), ("MQIsdp", 3)]


def test_stored_session_of_the_broker_shows_in_the_status_block(device, scripted):
    partner = scripted()
    partner.session_present = True
    device.configure(brokers=[broker(CleanSession=0)])
    device.run()
    assert device.broker() == BrokerStatus(1, 1, 0)


@pytest.mark.timeout(90)
def test_broker_that_never_answers_costs_the_connection_time_out(device, scripted):
    partner = scripted()
    partner.silent = True
    device.configure(brokers=[broker(ConnectionInterval=0)])
    device.start()
    wait_until(lambda: partner.connections, "the attempt")
    device.wait_code(-1, timeout=40)  # the library counts in naps, which are longer on a busy machine
    assert device.broker() == FAILED


def test_broker_that_hangs_up_before_its_answer_is_a_failed_attempt(device, scripted):
    partner = scripted()
    partner.hang_up = True
    device.configure(brokers=[broker(ConnectionInterval=0)])
    device.run()
    assert device.broker() == FAILED
    assert len(partner.connects) == 2
