<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
    <context>
        <name>ChangeUsernameDialog</name>
        <message numerus="yes">
            <source>You can change your name again in %n day(s).</source>
            <translation>
                <numerusform>You can change your name again in %n day.</numerusform>
                <numerusform>You can change your name again in %n days.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>You can change your name again in %n hour(s).</source>
            <translation>
                <numerusform>You can change your name again in %n hour.</numerusform>
                <numerusform>You can change your name again in %n hours.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ChatView</name>
        <message numerus="yes">
            <source>Every message is encrypted on your computer for each device of the recipient and for your own other devices. The server only passes on encrypted copies and deletes them once they are picked up, after %n day(s) at the latest. Your chat history stays only in the launcher on your computer, and read messages only for %1. It is locked with a key only the server has: if you sign out or remove this computer from your chat devices, the history on it can no longer be read. If you report a message, you send it to the moderators yourself.</source>
            <translation>
                <numerusform>Every message is encrypted on your computer for each device of the recipient and for your own other devices. The server only passes on encrypted copies and deletes them once they are picked up, after %n day at the latest. Your chat history stays only in the launcher on your computer, and read messages only for %1. It is locked with a key only the server has: if you sign out or remove this computer from your chat devices, the history on it can no longer be read. If you report a message, you send it to the moderators yourself.</numerusform>
                <numerusform>Every message is encrypted on your computer for each device of the recipient and for your own other devices. The server only passes on encrypted copies and deletes them once they are picked up, after %n days at the latest. Your chat history stays only in the launcher on your computer, and read messages only for %1. It is locked with a key only the server has: if you sign out or remove this computer from your chat devices, the history on it can no longer be read. If you report a message, you send it to the moderators yourself.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n day(s)</source>
            <translation>
                <numerusform>%n day</numerusform>
                <numerusform>%n days</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n hour(s)</source>
            <translation>
                <numerusform>%n hour</numerusform>
                <numerusform>%n hours</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>NavBar</name>
        <message numerus="yes">
            <source>Friends list (Ctrl+F) - %n unread message(s)</source>
            <translation>
                <numerusform>Friends list (Ctrl+F) - %n unread message</numerusform>
                <numerusform>Friends list (Ctrl+F) - %n unread messages</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>SettingsView</name>
        <message numerus="yes">
            <source>%n day(s)</source>
            <translation>
                <numerusform>%n day</numerusform>
                <numerusform>%n days</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n hour(s)</source>
            <translation>
                <numerusform>%n hour</numerusform>
                <numerusform>%n hours</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>GamesService</name>
        <message numerus="yes">
            <source>%1 and %n more</source>
            <translation>
                <numerusform>%1 and %n more</numerusform>
                <numerusform>%1 and %n more</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>GameInstallJob</name>
        <message numerus="yes">
            <source>%n file(s) in %1 that may be yours would be replaced with the game's: %2. The launcher cannot tell that they are the game's. Replace them, or keep yours as they are? Files you keep stay yours, also when the game is uninstalled, and the game may not start or run properly with them.</source>
            <translation>
                <numerusform>%n file in %1 that may be yours would be replaced with the game's: %2. The launcher cannot tell that it is the game's. Replace it, or keep yours as it is? A file you keep stays yours, also when the game is uninstalled, and the game may not start or run properly with it.</numerusform>
                <numerusform>%n files in %1 that may be yours would be replaced with the game's: %2. The launcher cannot tell that they are the game's. Replace them, or keep yours as they are? Files you keep stay yours, also when the game is uninstalled, and the game may not start or run properly with them.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>GameDetailView</name>
        <message numerus="yes">
            <source>%n file(s) of yours stand in place of the game's, kept at your choice: %1. The game may not start or run properly with them; "Verify files" asks again whether to replace them.</source>
            <translation>
                <numerusform>%n file of yours stands in place of the game's, kept at your choice: %1. The game may not start or run properly with it; "Verify files" asks again whether to replace it.</numerusform>
                <numerusform>%n files of yours stand in place of the game's, kept at your choice: %1. The game may not start or run properly with them; "Verify files" asks again whether to replace them.</numerusform>
            </translation>
        </message>
    </context>
</TS>
