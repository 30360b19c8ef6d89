#include "unittest.h"

#include <atomic>
#include <cstring>
#include <QThread>
#include <sys/stat.h>
#include <thread>

namespace {

using FakeMqttClient::Text;
using testing::ElementsAre;

class Connecting : public BrokerTest
{
protected:
    const FakeMqttClient::ConnectCall& connect()
    {
        broker.Connect();
        return FakeMqttClient::state().connects.back();
    }
};

TEST_F(Connecting, handsOverTheConnectRecordFieldByField)
{
    broker.KeepAliveTime = 77;
    broker.CleanSessionFlag = true;
    const auto& call = connect();
    EXPECT_EQ(std::string(call.options.struct_id, 4), "MQTC");
    EXPECT_EQ(call.options.struct_version, 4);
    EXPECT_EQ(call.options.keepAliveInterval, 77);
    EXPECT_EQ(call.options.cleansession, 1);
    EXPECT_EQ(call.options.reliable, 1);
    EXPECT_EQ(call.options.will, nullptr);
    EXPECT_EQ(call.options.username, nullptr);
    EXPECT_EQ(call.options.password, nullptr);
    EXPECT_EQ(call.options.connectTimeout, 15);
    EXPECT_EQ(call.options.retryInterval, 20);
    EXPECT_EQ(call.options.serverURIcount, 0);
    EXPECT_EQ(call.options.serverURIs, nullptr);
    EXPECT_EQ(call.options.MQTTVersion, 0);
    EXPECT_NE(call.options.ssl, nullptr);
}

TEST_F(Connecting, keepsASessionWhenTheConfigurationSaysSo)
{
    broker.CleanSessionFlag = false;
    EXPECT_EQ(connect().options.cleansession, 0);
}

TEST_F(Connecting, handsOverTheTlsRecordAlsoWithoutEncryption)
{
    const auto& call = connect();
    EXPECT_EQ(std::string(call.ssl.struct_id, 4), "MQTS");
    EXPECT_EQ(call.ssl.struct_version, 0);
    EXPECT_EQ(call.trustStore, std::nullopt);
    EXPECT_EQ(call.keyStore, std::nullopt);
    EXPECT_EQ(call.privateKey, std::nullopt);
    EXPECT_EQ(call.ssl.privateKeyPassword, nullptr);
    EXPECT_EQ(call.cipherSuites, "DEFAULT:!ECDH");
    EXPECT_EQ(call.ssl.enableServerCertAuth, 0);
}

TEST_F(Connecting, userNameAndPasswordAreUtf8)
{
    broker.UserName = QString::fromUtf8("mär");
    broker.Password = QString::fromUtf8("пароль");
    const auto& call = connect();
    EXPECT_EQ(call.username, "mär");
    EXPECT_EQ(call.password, "пароль");
}

struct LevelCase
{
    int level;
    Text trustStore;
    Text keyStore;
    Text privateKey;
    int verifies;
    Text username;
    Text password;
    std::string logLine;
};

class EncryptionLevelOptions : public BrokerTest, public testing::WithParamInterface<LevelCase>
{
};

TEST_P(EncryptionLevelOptions, areThoseOfTheLevel)
{
    const LevelCase& c = GetParam();
    broker.Encryption = c.level;
    broker.UserName = "user";
    broker.Password = "secret";
    // File names are Latin-1, all other texts UTF-8.
    broker.SetCAFileName = QString::fromUtf8("/cä");
    broker.ClientCertificateFileName = "/cert";
    broker.ClientKeyFileName = "/key";
    const LogCapture log;
    broker.Connect();
    const auto& call = FakeMqttClient::state().connects.back();
    EXPECT_EQ(call.trustStore, c.trustStore);
    EXPECT_EQ(call.keyStore, c.keyStore);
    EXPECT_EQ(call.privateKey, c.privateKey);
    EXPECT_EQ(call.ssl.enableServerCertAuth, c.verifies);
    EXPECT_EQ(call.username, c.username);
    EXPECT_EQ(call.password, c.password);
    EXPECT_EQ(call.cipherSuites, "DEFAULT:!ECDH");
    const bool hasLevelLine = testing::Value(log.lines(), testing::Contains(testing::HasSubstr("Encryption level is")));
    EXPECT_EQ(hasLevelLine, !c.logLine.empty());
    if (hasLevelLine) {
        EXPECT_TRUE(log.contains(c.logLine));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, EncryptionLevelOptions,
    testing::Values(LevelCase{0, {}, {}, {}, 0, "user", "secret", ""},
                    LevelCase{1, {}, {}, {}, 0, "user", "secret", ""},
                    LevelCase{2,
                              "/c\xE4",
                              {},
                              {},
                              1,
                              "user",
                              "secret",
                              "DEBUG Encryption level is 'SSL CA CERTIFICATE ONLY'. File is '/cä'"},
                    LevelCase{3,
                              "/etc/ssl/certs/ca-certificates.crt",
                              {},
                              {},
                              1,
                              "user",
                              "secret",
                              "DEBUG Encryption level is 'CA SIGNED SERVER CERTIFICATE'. Using trust store"},
                    LevelCase{4, "/c\xE4", "/cert", "/key", 1, "user", "secret",
                              "DEBUG Encryption level is 'SELF SIGNED CERTIFICATE'"},
                    LevelCase{
                        5, "/c\xE4", {}, "/key", 1, "unused", "", "DEBUG Encryption level is 'SSL CA AND PRIVATE_KEY'"},
                    LevelCase{6, {}, {}, {}, 0, "user", "secret", ""}));

class Will : public BrokerTest
{
protected:
    Will()
    {
        broker.LastWillTopic = QString::fromUtf8("gone/ä");
        broker.LastWillAddr = 300;
        broker.LastWillDataType = AT_STR8;
        broker.LastWillDataLen = 5;
        broker.CalcDataSize();
    }

    const FakeMqttClient::ConnectCall& connect()
    {
        broker.Connect();
        return FakeMqttClient::state().connects.back();
    }
};

TEST_F(Will, isTheTagsTextOfTheAttempt)
{
    FakeTagMemory::put(300, {'b', 'y', 'e', 0, 'x', 'x'});
    const auto& call = connect();
    ASSERT_TRUE(call.hasWill);
    EXPECT_EQ(std::string(call.will.struct_id, 4), "MQTW");
    EXPECT_EQ(call.will.struct_version, 1);
    EXPECT_EQ(call.willTopic, "gone/ä");
    EXPECT_EQ(call.willMessage, "bye");
    EXPECT_EQ(call.will.retained, 0);
    EXPECT_EQ(call.will.qos, 0);
}

TEST_F(Will, isReadAnewForEachAttempt)
{
    FakeMqttClient::state().connectResults = {-1, -1};
    FakeTagMemory::put(300, {'a', 0});
    connect();
    FakeTagMemory::put(300, {'b', 0});
    EXPECT_EQ(connect().willMessage, "b");
}

TEST_F(Will, aTagFilledToItsLastByteStillEnds)
{
    FakeTagMemory::put(300, {'1', '2', '3', '4', '5', '6', '7', '8'});
    EXPECT_EQ(connect().willMessage, "123456");
}

TEST_F(Will, anEmptyTextIsAnEmptyWillAndNotNone)
{
    FakeTagMemory::put(300, {0, 'x'});
    const auto& call = connect();
    EXPECT_TRUE(call.hasWill);
    EXPECT_EQ(call.willMessage, "");
}

TEST_F(Will, aTagThatCannotBeReadIsAnEmptyWill)
{
    FakeTagMemory::put(300, {'b', 0});
    FakeTagMemory::state().unreadable = {300};
    const auto& call = connect();
    EXPECT_TRUE(call.hasWill);
    EXPECT_EQ(call.willMessage, "");
}

TEST_F(Will, addressMinusOneSendsNoneWhateverTheTopic)
{
    broker.LastWillAddr = -1;
    EXPECT_FALSE(connect().hasWill);
}

TEST_F(Will, anAddressWithoutATypeIsAnEmptyWill)
{
    broker.LastWillDataType = AT_NOTYPE;
    broker.CalcDataSize();
    FakeTagMemory::put(300, {'b', 0});
    const auto& call = connect();
    EXPECT_TRUE(call.hasWill);
    EXPECT_EQ(call.willMessage, "");
}

TEST_F(Will, isReadAlsoWhenNothingIsAttempted)
{
    setLink(0, 0);
    FakeTagMemory::state().reads.clear();
    broker.Connect();
    EXPECT_EQ(FakeTagMemory::state().reads.front(), 300U);
}

TEST_F(Connecting, succeedsAndShowsIt)
{
    const LogCapture log;
    EXPECT_EQ(broker.Connect(), CB_OK);
    EXPECT_THAT(FakeMqttClient::state().calls, ElementsAre("setCallbacks", "connect"));
    EXPECT_EQ(FakeTagMemory::writesAt(BlockAddress), (std::vector<Bytes>{{1, 0, 0, 0}}));
    EXPECT_TRUE(
        log.contains("DEBUG CONNECT by cBroker 'plant' endded with (0). Stats are (Connected(1) | ReturnCode(0) "
                     "| SessionPresent(0)). returned.sessionPresent is (0)"));
    EXPECT_FALSE(broker.IsBusy());
}

TEST_F(Connecting, showsAStoredSessionUntilItIsCleared)
{
    FakeMqttClient::state().sessionPresent = 1;
    broker.Connect();
    EXPECT_EQ(statusBlock(), (Bytes{1, 1, 0, 0}));
    FakeMqttClient::setConnected(broker.m_MQTTClient, false);
    FakeMqttClient::state().sessionPresent = 0;
    broker.Connect();
    EXPECT_EQ(statusBlock(), (Bytes{1, 1, 0, 0})); // only a loss, a disconnection or clearing takes it back
    broker.ClearCfgStruct();
    EXPECT_EQ(statusBlock(), (Bytes{0, 0, 0, 0}));
}

TEST_F(Connecting, isRefusedWhileConnected)
{
    connectBroker();
    EXPECT_EQ(broker.Connect(), CB_CONNECT_REFUSED);
    EXPECT_THAT(FakeMqttClient::state().calls, ElementsAre());
    EXPECT_EQ(statusBlock(), (Bytes{1, 0, 0xF5, 0}));
}

TEST_F(Connecting, isRefusedWithoutALinkAndAsksNothingOfTheLibrary)
{
    setLink(0, 0);
    broker.m_Connected = 1;
    EXPECT_EQ(broker.Connect(), CB_CONNECT_REFUSED);
    EXPECT_THAT(FakeMqttClient::state().calls, ElementsAre());
    EXPECT_EQ(statusBlock(), (Bytes{0, 0, 0xF5, 0}));
}

TEST_F(Connecting, logsTheReturnCodeWithItsSign)
{
    setLink(0, 0);
    const LogCapture log;
    broker.Connect();
    EXPECT_TRUE(log.contains("DEBUG CONNECT by cBroker 'plant' endded with (-11). Stats are (Connected(0) | "
                             "ReturnCode(-11) | SessionPresent(0)). returned.sessionPresent is (0)"));
}

TEST_F(Connecting, failsWithTheCodeOfSetCallbacksAndLeavesConnectedAlone)
{
    FakeMqttClient::state().setCallbacksResult = -1;
    broker.m_Connected = 1;
    EXPECT_EQ(broker.Connect(), -1);
    EXPECT_THAT(FakeMqttClient::state().calls, ElementsAre("setCallbacks"));
    EXPECT_EQ(statusBlock(), (Bytes{1, 0, 0xFF, 0}));
}

TEST_F(Connecting, passesAFailureThrough)
{
    for (const int code : {-1, 1, 5}) {
        FakeMqttClient::state().connectResults = {code};
        broker.m_Connected = 1;
        broker.m_SessionPresent = 1;
        EXPECT_EQ(broker.Connect(), code);
        EXPECT_EQ(statusBlock(), (Bytes{0, 1, static_cast<std::uint8_t>(code), 0}));
    }
}

TEST_F(Connecting, withoutAClientFails)
{
    broker.DestroyMQTTClient();
    EXPECT_EQ(broker.Connect(), MQTTCLIENT_FAILURE);
}

TEST_F(Connecting, isBusyMeanwhile)
{
    bool wasBusy = false;
    bool wasAnyConnecting = false;
    FakeMqttClient::state().duringConnect = [&] {
        wasBusy = broker.IsBusy();
        wasAnyConnecting = ClientBroker::isAnyConnecting();
    };
    broker.Connect();
    EXPECT_TRUE(wasBusy);
    EXPECT_TRUE(wasAnyConnecting);
    EXPECT_FALSE(broker.IsBusy());
    EXPECT_FALSE(ClientBroker::isAnyConnecting());
}

TEST_F(Connecting, attemptsOfTwoThreadsTakeTurnsAndTheSecondIsRefused)
{
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    FakeMqttClient::state().duringConnect = [&] {
        mostInside = std::max(mostInside.load(), ++inside);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        --inside;
    };
    std::atomic<int> sum{0};
    std::thread other([&] { sum += broker.Connect(); });
    sum += broker.Connect();
    other.join();
    EXPECT_EQ(mostInside, 1);
    EXPECT_EQ(sum, int{CB_OK} + CB_CONNECT_REFUSED);
    EXPECT_EQ(FakeMqttClient::state().connects.size(), 1U);
}

TEST_F(Connecting, isNotBusyAfterAnAttemptThatWasRefused)
{
    connectBroker();
    broker.Connect();
    EXPECT_FALSE(broker.IsBusy());
    FakeMqttClient::setConnected(broker.m_MQTTClient, false);
    setLink(0, 0);
    broker.Connect();
    EXPECT_FALSE(broker.IsBusy());
    setLink(1, 1);
    FakeMqttClient::state().setCallbacksResult = -1;
    broker.Connect();
    EXPECT_FALSE(broker.IsBusy());
}

TEST_F(Connecting, entersTheLibraryNoMoreOnceTheProcessEnds)
{
    const ProcessEndingUndone ending;
    EXPECT_EQ(broker.Connect(), CB_CONNECT_REFUSED);
    EXPECT_TRUE(FakeMqttClient::state().connects.empty());
}

TEST_F(Connecting, aPipeAsCertificateFileCannotBeOpened)
{
    const QTemporaryDir directory;
    const QString pipe = directory.filePath("pipe.pem");
    ASSERT_EQ(mkfifo(pipe.toUtf8().constData(), 0600), 0);
    broker.Encryption = ENC_SELF_SIGNED_CERTIFICATE;
    broker.SetCAFileName = pipe;
    broker.ClientCertificateFileName = "/dev/zero";
    broker.ClientKeyFileName = directory.path();
    const auto& call = connect();
    EXPECT_EQ(call.trustStore, pipe.toStdString() + "/");
    EXPECT_EQ(call.keyStore, "/dev/zero/");
    EXPECT_EQ(call.privateKey, directory.path().toStdString());
}

TEST_F(Connecting, aClientKeyWithAPassphraseCannotBeOpened)
{
    // The library would ask for it on standard input, and all brokers would wait meanwhile.
    const TestFile key("-----BEGIN ENCRYPTED PRIVATE KEY-----\n", "own.key");
    const TestFile oldKey("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n", "own.key");
    const TestFile openKey("-----BEGIN PRIVATE KEY-----\n", "own.key");
    FakeMqttClient::state().connectResults = {-1, -1, -1};
    broker.Encryption = ENC_SELF_SIGNED_CERTIFICATE;
    broker.ClientKeyFileName = key.path();
    EXPECT_EQ(connect().privateKey, key.path().toStdString() + "/");
    broker.ClientKeyFileName = oldKey.path();
    EXPECT_EQ(connect().privateKey, oldKey.path().toStdString() + "/");
    broker.ClientKeyFileName = openKey.path();
    EXPECT_EQ(connect().privateKey, openKey.path().toStdString());
}

TEST_F(Connecting, aLossBeforeTheAttemptDoesNotSpoilItsResult)
{
    std::atomic<int> attempts{0};
    FakeMqttClient::state().duringConnect = [&] {
        if (++attempts != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        FakeMqttClient::loseConnection(broker.m_MQTTClient);
    };
    std::thread first([&] { broker.Connect(); });
    while (!ClientBroker::isAnyConnecting())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(broker.Connect(), CB_OK);
    first.join();
    EXPECT_EQ(statusBlock(), (Bytes{1, 0, 0, 0}));
}

TEST_F(Connecting, doesNotStandAsConnectedWhenTheLossCameFirst)
{
    // The loss of the new connection is told on a thread of its own, at times before the attempt has returned.
    FakeMqttClient::state().duringConnect = [&] { FakeMqttClient::loseConnection(broker.m_MQTTClient); };
    broker.Connect();
    EXPECT_EQ(statusBlock(), (Bytes{0, 0, 0xF3, 0}));
}

TEST_F(Connecting, whileConnectedDoesNotAskForTheLink)
{
    connectBroker();
    setLink(0, 0);
    EXPECT_EQ(broker.Connect(), CB_CONNECT_REFUSED);
    EXPECT_EQ(statusBlock(), (Bytes{1, 0, 0xF5, 0}));
}

TEST_F(Connecting, logsTheBrokersAnswerBesideTheBlocksSession)
{
    FakeMqttClient::state().sessionPresent = 1;
    const LogCapture log;
    broker.Connect();
    EXPECT_TRUE(log.contains("DEBUG CONNECT by cBroker 'plant' endded with (0). Stats are (Connected(1) | "
                             "ReturnCode(0) | SessionPresent(1)). returned.sessionPresent is (1)"));
    broker.Connect(); // refused: the block keeps the session, the answer is the record's initial one
    EXPECT_TRUE(log.contains("DEBUG CONNECT by cBroker 'plant' endded with (-11). Stats are (Connected(1) | "
                             "ReturnCode(-11) | SessionPresent(1)). returned.sessionPresent is (0)"));
}

} // namespace
