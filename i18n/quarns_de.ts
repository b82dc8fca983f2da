<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
    <context>
        <name>AboutPopup</name>
        <message>
            <source>Rovuvur Ozideduz</source>
            <translation>Rovuvur Ozideduz</translation>
        </message>
        <message>
            <source>Version %1 · %2</source>
            <translation>Version %1 · %2</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>AppMenuBar</name>
        <message>
            <source>Dararer</source>
            <translation>Dararer</translation>
        </message>
        <message>
            <source>Settings…</source>
            <translation>Einstellungen …</translation>
        </message>
        <message>
            <source>Check for updates</source>
            <translation>Nach Updates suchen</translation>
        </message>
        <message>
            <source>Log out</source>
            <translation>Abmelden</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>Beenden</translation>
        </message>
        <message>
            <source>View</source>
            <translation>Ansicht</translation>
        </message>
        <message>
            <source>Shop</source>
            <translation>Shop</translation>
        </message>
        <message>
            <source>Library</source>
            <translation>Bibliothek</translation>
        </message>
        <message>
            <source>Servers</source>
            <translation>Server</translation>
        </message>
        <message>
            <source>News</source>
            <translation>News</translation>
        </message>
        <message>
            <source>Friends</source>
            <translation>Freunde</translation>
        </message>
        <message>
            <source>Theme</source>
            <translation>Design</translation>
        </message>
        <message>
            <source>Original Blue</source>
            <translation>Original Blau</translation>
        </message>
        <message>
            <source>Dark</source>
            <translation>Dunkel</translation>
        </message>
        <message>
            <source>Friends list</source>
            <translation>Freundesliste</translation>
        </message>
        <message>
            <source>Copy my Friend ID</source>
            <translation>Meine Freundes-ID kopieren</translation>
        </message>
        <message>
            <source>Help</source>
            <translation>Hilfe</translation>
        </message>
        <message>
            <source>Report a bug…</source>
            <translation>Fehler melden …</translation>
        </message>
        <message>
            <source>Help &amp; support</source>
            <translation>Hilfe &amp; Support</translation>
        </message>
        <message>
            <source>Discord</source>
            <translation>Discord</translation>
        </message>
        <message>
            <source>Manage account</source>
            <translation>Konto verwalten</translation>
        </message>
        <message>
            <source>Repair launcher…</source>
            <translation>Launcher reparieren …</translation>
        </message>
        <message>
            <source>About Rovuvur Ozideduz</source>
            <translation>Über Rovuvur Ozideduz</translation>
        </message>
        <message>
            <source>Repair launcher (not installed)</source>
            <translation>Launcher reparieren (nicht installiert)</translation>
        </message>
        <message>
            <source>Ctrl</source>
            <translation>Strg</translation>
        </message>
    </context>
    <context>
        <name>AutoUpdater</name>
        <message>
            <source>Could not reach the update server</source>
            <translation>Der Update-Server ist nicht erreichbar</translation>
        </message>
        <message>
            <source>Failed to check for updates</source>
            <translation>Die Update-Suche ist fehlgeschlagen</translation>
        </message>
        <message>
            <source>No update available</source>
            <translation>Kein Update vorhanden</translation>
        </message>
        <message>
            <source>Downloaded update failed integrity check (hash mismatch)</source>
            <translation>Das geladene Update hat die Prüfsumme nicht bestanden</translation>
        </message>
        <message>
            <source>Installer file not found on disk</source>
            <translation>Die Installationsdatei liegt nicht mehr auf der Platte</translation>
        </message>
        <message>
            <source>The downloaded update changed since it was checked. It was deleted - please try again.</source>
            <translation>Das geladene Update hat sich seit der Prüfung geändert. Es wurde gelöscht – bitte noch einmal versuchen.</translation>
        </message>
        <message>
            <source>Could not start the installer</source>
            <translation>Die Installation ließ sich nicht starten</translation>
        </message>
        <message>
            <source>The update information from the server is not valid.</source>
            <translation>Die Update-Angaben des Servers sind ungültig.</translation>
        </message>
    </context>
    <context>
        <name>BannerPicker</name>
        <message>
            <source>Choose banner</source>
            <translation>Banner wählen</translation>
        </message>
        <message>
            <source>From level %1</source>
            <translation>Ab Level %1</translation>
        </message>
        <message>
            <source>For: %1</source>
            <translation>Für: %1</translation>
        </message>
        <message>
            <source>Selected</source>
            <translation>Ausgewählt</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>BugReportDialog</name>
        <message>
            <source>Report a bug</source>
            <translation>Fehler melden</translation>
        </message>
        <message>
            <source>Thanks — we've got it</source>
            <translation>Danke — wir haben es erhalten</translation>
        </message>
        <message>
            <source>Reports from the launcher go out under your account, so our reply can reach you by email. Sign in first — or use the form on our help site, which asks for an email address instead.</source>
            <translation>Meldungen aus dem Launcher gehen unter deinem Konto raus, damit unsere Antwort dich per E-Mail erreicht. Melde dich zuerst an — oder nutze das Formular auf unserer Hilfeseite, das stattdessen nach einer E-Mail-Adresse fragt.</translation>
        </message>
        <message>
            <source>Ticket %1 is open. You'll get a confirmation email now and our reply to the same address. You can also follow it on the help site.</source>
            <translation>Ticket %1 ist eröffnet. Du bekommst jetzt eine Bestätigungs-E-Mail und unsere Antwort an dieselbe Adresse. Du kannst es auch auf der Hilfeseite verfolgen.</translation>
        </message>
        <message>
            <source>It lands in our help desk as a ticket. What did you do, what did you expect, and what happened instead?</source>
            <translation>Es landet als Ticket in unserem Helpdesk. Was hast du gemacht, was hast du erwartet, und was ist stattdessen passiert?</translation>
        </message>
        <message>
            <source>Summary</source>
            <translation>Zusammenfassung</translation>
        </message>
        <message>
            <source>e.g. Download stops at 99 %</source>
            <translation>z. B. Download bleibt bei 99 % stehen</translation>
        </message>
        <message>
            <source>What happened?</source>
            <translation>Was ist passiert?</translation>
        </message>
        <message>
            <source>Steps to reproduce help most — even a rough list.</source>
            <translation>Schritte zum Nachstellen helfen am meisten — auch eine grobe Liste reicht.</translation>
        </message>
        <message>
            <source>Attach the last 200 lines of the launcher log</source>
            <translation>Die letzten 200 Zeilen des Launcher-Logs anhängen</translation>
        </message>
        <message>
            <source>Only our team sees the log. It contains folder paths and names from this PC — no passwords. &lt;a href="log"&gt;View it first&lt;/a&gt;</source>
            <translation>Nur unser Team sieht das Log. Es enthält Ordnerpfade und Namen von diesem PC — keine Passwörter. &lt;a href="log"&gt;Erst ansehen&lt;/a&gt;</translation>
        </message>
        <message>
            <source>Always sent along: %1</source>
            <translation>Wird immer mitgeschickt: %1</translation>
        </message>
        <message>
            <source>Open help form</source>
            <translation>Hilfeformular öffnen</translation>
        </message>
        <message>
            <source>Open ticket</source>
            <translation>Ticket öffnen</translation>
        </message>
        <message>
            <source>Sending…</source>
            <translation>Wird gesendet …</translation>
        </message>
        <message>
            <source>Send report</source>
            <translation>Meldung senden</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Summary at least 5 characters, description at least 20.</source>
            <translation>Zusammenfassung mindestens 5 Zeichen, Beschreibung mindestens 20.</translation>
        </message>
    </context>
    <context>
        <name>CategoriesService</name>
        <message>
            <source>The category could not be created.</source>
            <translation>Die Kategorie konnte nicht erstellt werden.</translation>
        </message>
        <message>
            <source>The category could not be renamed.</source>
            <translation>Die Kategorie konnte nicht umbenannt werden.</translation>
        </message>
        <message>
            <source>The category could not be deleted.</source>
            <translation>Die Kategorie konnte nicht gelöscht werden.</translation>
        </message>
        <message>
            <source>The category could not be saved.</source>
            <translation>Die Kategorie konnte nicht gespeichert werden.</translation>
        </message>
    </context>
    <context>
        <name>CategoryNameDialog</name>
        <message>
            <source>New category</source>
            <translation>Neue Kategorie</translation>
        </message>
        <message>
            <source>Rename category</source>
            <translation>Kategorie umbenennen</translation>
        </message>
        <message>
            <source>Categories belong to your account — you will find them on every PC you sign in on.</source>
            <translation>Kategorien gehören zu deinem Konto — du findest sie auf jedem PC wieder, an dem du dich anmeldest.</translation>
        </message>
        <message>
            <source>For example: Together with friends</source>
            <translation>Zum Beispiel: Mit Freunden</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Create</source>
            <translation>Anlegen</translation>
        </message>
        <message>
            <source>Rename</source>
            <translation>Umbenennen</translation>
        </message>
    </context>
    <context>
        <name>ChangeUsernameDialog</name>
        <message>
            <source>Change username</source>
            <translation>Benutzername ändern</translation>
        </message>
        <message>
            <source>Everyone sees the new name in the launcher, in the forum and on the website. Your Friend ID %1 stays the same, so friends will still find you.</source>
            <translation>Jeder sieht den neuen Namen im Launcher, im Forum und auf der Website. Deine Freundes-ID %1 bleibt gleich, Freunde finden dich also weiterhin.</translation>
        </message>
        <message>
            <source>Checking…</source>
            <translation>Wird geprüft …</translation>
        </message>
        <message>
            <source>3–30 characters: letters, digits, spaces, _ and -. Must start with a letter. After a change there is a waiting period before the next one.</source>
            <translation>3–30 Zeichen: Buchstaben, Ziffern, Leerzeichen, _ und -. Muss mit einem Buchstaben beginnen. Nach einer Änderung gibt es eine Wartezeit bis zur nächsten.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Speichern</translation>
        </message>
        <message>
            <source>Saving…</source>
            <translation>Wird gespeichert …</translation>
        </message>
        <message numerus="yes">
            <source>You can change your name again in %n hour(s).</source>
            <translation>
                <numerusform>Du kannst deinen Namen in %n Stunde wieder ändern.</numerusform>
                <numerusform>Du kannst deinen Namen in %n Stunden wieder ändern.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>You can change your name again in %n day(s).</source>
            <translation>
                <numerusform>Du kannst deinen Namen in %n Tag wieder ändern.</numerusform>
                <numerusform>Du kannst deinen Namen in %n Tagen wieder ändern.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>ChatView</name>
        <message>
            <source>This player</source>
            <translation>Dieser Spieler</translation>
        </message>
        <message>
            <source>[link removed]</source>
            <translation>[Link entfernt]</translation>
        </message>
        <message>
            <source>Today</source>
            <translation>Heute</translation>
        </message>
        <message>
            <source>Yesterday</source>
            <translation>Gestern</translation>
        </message>
        <message>
            <source>Back to friends</source>
            <translation>Zurück zu den Freunden</translation>
        </message>
        <message>
            <source>typing…</source>
            <translation>schreibt…</translation>
        </message>
        <message>
            <source>Not your friend</source>
            <translation>Nicht in deiner Freundesliste</translation>
        </message>
        <message>
            <source>Playing %1</source>
            <translation>Spielt %1</translation>
        </message>
        <message>
            <source>In game</source>
            <translation>Im Spiel</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>Online</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>The chat is locked for your account. Please contact support.</source>
            <translation>Der Chat ist für dein Konto gesperrt. Bitte wende dich an den Support.</translation>
        </message>
        <message>
            <source>The chat is for players aged 16 and over. Please confirm your age once - we store the confirmation with the time.</source>
            <translation>Der Chat ist für Spieler ab 16 Jahren. Bitte bestätige einmalig dein Alter – wir speichern die Bestätigung mit Zeitpunkt.</translation>
        </message>
        <message>
            <source>I am at least 16 years old.</source>
            <translation>Ich bin mindestens 16 Jahre alt.</translation>
        </message>
        <message>
            <source>Confirm</source>
            <translation>Bestätigen</translation>
        </message>
        <message>
            <source>How the chat handles your data</source>
            <translation>So geht der Chat mit deinen Daten um</translation>
        </message>
        <message>
            <source>Loading…</source>
            <translation>Wird geladen …</translation>
        </message>
        <message>
            <source>Your account is banned.</source>
            <translation>Dein Konto ist gesperrt.</translation>
        </message>
        <message>
            <source>Waiting for moderation</source>
            <translation>Wartet auf Moderation</translation>
        </message>
        <message>
            <source>Chat locked</source>
            <translation>Chat gesperrt</translation>
        </message>
        <message>
            <source>Confirm your age first</source>
            <translation>Erst Alter bestätigen</translation>
        </message>
        <message>
            <source>Too many chat devices</source>
            <translation>Zu viele Chat-Geräte</translation>
        </message>
        <message>
            <source>Chat not reachable</source>
            <translation>Chat nicht erreichbar</translation>
        </message>
        <message>
            <source>Setting up encryption…</source>
            <translation>Verschlüsselung wird eingerichtet…</translation>
        </message>
        <message>
            <source>Muted</source>
            <translation>Stummgeschaltet</translation>
        </message>
        <message>
            <source>Not set up yet</source>
            <translation>Noch nicht eingerichtet</translation>
        </message>
        <message>
            <source>%1 is no longer on your friends list.</source>
            <translation>%1 steht nicht mehr in deiner Freundesliste.</translation>
        </message>
        <message>
            <source>You are muted in chat until %1.</source>
            <translation>Du bist im Chat stummgeschaltet bis %1.</translation>
        </message>
        <message>
            <source>You are muted in chat.</source>
            <translation>Du bist im Chat stummgeschaltet.</translation>
        </message>
        <message>
            <source>Reason: %1</source>
            <translation>Grund: %1</translation>
        </message>
        <message>
            <source>You use the chat on too many computers. Remove one under Settings → Chat devices.</source>
            <translation>Du nutzt den Chat auf zu vielen Rechnern. Entferne einen unter Einstellungen → Chat-Geräte.</translation>
        </message>
        <message>
            <source>The chat server did not answer. The launcher tries again by itself.</source>
            <translation>Der Chat-Server hat nicht geantwortet. Der Launcher versucht es von selbst erneut.</translation>
        </message>
        <message>
            <source>%1 has not opened the chat yet. You can write once they have.</source>
            <translation>%1 hat den Chat noch nicht geöffnet. Schreiben kannst du, sobald das passiert ist.</translation>
        </message>
        <message>
            <source>Not sent: the message contains a blocked word. Repeated attempts mute you automatically.</source>
            <translation>Nicht gesendet: Die Nachricht enthält ein gesperrtes Wort. Wiederholte Versuche schalten dich automatisch stumm.</translation>
        </message>
        <message>
            <source>Not sent: too long.</source>
            <translation>Nicht gesendet: zu lang.</translation>
        </message>
        <message>
            <source>Not sent: you are muted.</source>
            <translation>Nicht gesendet: Du bist stummgeschaltet.</translation>
        </message>
        <message>
            <source>Not sent: the chat is not available right now.</source>
            <translation>Nicht gesendet: Der Chat ist gerade nicht verfügbar.</translation>
        </message>
        <message>
            <source>Reported. The moderators can verify that this message was sent exactly like this.</source>
            <translation>Gemeldet. Die Moderation kann nachprüfen, dass die Nachricht genau so verschickt wurde.</translation>
        </message>
        <message>
            <source>Reported. Thank you.</source>
            <translation>Gemeldet. Danke!</translation>
        </message>
        <message>
            <source>Could not report: the message does not match the original.</source>
            <translation>Melden nicht möglich: Die Nachricht passt nicht zum Original.</translation>
        </message>
        <message>
            <source>Could not report right now. Please try again later.</source>
            <translation>Melden gerade nicht möglich. Bitte versuch es später noch einmal.</translation>
        </message>
        <message>
            <source>Could not save that right now. Please try again.</source>
            <translation>Das ließ sich gerade nicht speichern. Bitte versuch es noch einmal.</translation>
        </message>
        <message>
            <source>Retry</source>
            <translation>Erneut senden</translation>
        </message>
        <message>
            <source>Messages are end-to-end encrypted. Only you and %1 can read them.</source>
            <translation>Nachrichten sind Ende-zu-Ende verschlüsselt. Nur du und %1 könnt sie lesen.</translation>
        </message>
        <message>
            <source>Messages are end-to-end encrypted.</source>
            <translation>Nachrichten sind Ende-zu-Ende verschlüsselt.</translation>
        </message>
        <message>
            <source>Links to other sites are removed, and messages with blocked words are held back.</source>
            <translation>Links auf fremde Seiten werden entfernt, Nachrichten mit gesperrten Wörtern zurückgehalten.</translation>
        </message>
        <message>
            <source>Message hidden: it contains blocked words.</source>
            <translation>Nachricht ausgeblendet: Sie enthält gesperrte Wörter.</translation>
        </message>
        <message>
            <source>%1 is using a new device for the chat.</source>
            <translation>%1 nutzt ein neues Gerät für den Chat.</translation>
        </message>
        <message>
            <source>A new device was added to your chat.</source>
            <translation>Deinem Chat wurde ein neues Gerät hinzugefügt.</translation>
        </message>
        <message>
            <source>A message could not be decrypted. The launcher is repairing the connection - ask for it again if needed.</source>
            <translation>Eine Nachricht ließ sich nicht entschlüsseln. Der Launcher repariert die Verbindung – frag bei Bedarf noch einmal nach.</translation>
        </message>
        <message>
            <source>A message was discarded because it failed the security check.</source>
            <translation>Eine Nachricht wurde verworfen, weil sie die Sicherheitsprüfung nicht bestanden hat.</translation>
        </message>
        <message>
            <source>Not sent - too many messages, wait a moment.</source>
            <translation>Nicht gesendet – zu viele Nachrichten, warte einen Moment.</translation>
        </message>
        <message>
            <source>Not sent - you are muted.</source>
            <translation>Nicht gesendet – du bist stummgeschaltet.</translation>
        </message>
        <message>
            <source>Not sent - you are no longer friends.</source>
            <translation>Nicht gesendet – ihr seid keine Freunde mehr.</translation>
        </message>
        <message>
            <source>Not sent - %1 has not set up the chat yet.</source>
            <translation>Nicht gesendet – %1 hat den Chat noch nicht eingerichtet.</translation>
        </message>
        <message>
            <source>Not sent - no connection.</source>
            <translation>Nicht gesendet – keine Verbindung.</translation>
        </message>
        <message>
            <source>Not sent - the launcher was closed while sending.</source>
            <translation>Nicht gesendet – der Launcher wurde beim Senden geschlossen.</translation>
        </message>
        <message>
            <source>Not sent.</source>
            <translation>Nicht gesendet.</translation>
        </message>
        <message>
            <source>Send again</source>
            <translation>Erneut senden</translation>
        </message>
        <message>
            <source>Harassment or insults</source>
            <translation>Belästigung oder Beleidigung</translation>
        </message>
        <message>
            <source>Hate speech</source>
            <translation>Hass oder Hetze</translation>
        </message>
        <message>
            <source>Sexual content</source>
            <translation>Sexuelle Inhalte</translation>
        </message>
        <message>
            <source>Threat</source>
            <translation>Drohung</translation>
        </message>
        <message>
            <source>Spam or scam</source>
            <translation>Spam oder Betrug</translation>
        </message>
        <message>
            <source>Something else</source>
            <translation>Etwas anderes</translation>
        </message>
        <message>
            <source>Write a message…</source>
            <translation>Nachricht schreiben …</translation>
        </message>
        <message>
            <source>Send</source>
            <translation>Senden</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Kopieren</translation>
        </message>
        <message>
            <source>Report…</source>
            <translation>Melden…</translation>
        </message>
        <message>
            <source>Report message</source>
            <translation>Nachricht melden</translation>
        </message>
        <message>
            <source>The message is sent to the moderators so they can read it - otherwise it stays end-to-end encrypted. Only report what breaks the rules.</source>
            <translation>Die Nachricht geht an die Moderation, damit sie sie lesen kann – sonst bleibt sie Ende-zu-Ende verschlüsselt. Melde nur, was gegen die Regeln verstößt.</translation>
        </message>
        <message>
            <source>Anything the moderators should know? (optional)</source>
            <translation>Was sollte die Moderation noch wissen? (optional)</translation>
        </message>
        <message>
            <source>End-to-end encrypted</source>
            <translation>Ende-zu-Ende verschlüsselt</translation>
        </message>
        <message>
            <source>Got it</source>
            <translation>Verstanden</translation>
        </message>
        <message>
            <source>Contains a blocked word (%1) - the message is held back.</source>
            <translation>Enthält ein gesperrtes Wort (%1) – die Nachricht wird zurückgehalten.</translation>
        </message>
        <message>
            <source>Too long: %1 of %2 characters.</source>
            <translation>Zu lang: %1 von %2 Zeichen.</translation>
        </message>
        <message>
            <source>Links to other sites will be removed: %1</source>
            <translation>Links auf fremde Seiten werden entfernt: %1</translation>
        </message>
        <message>
            <source>The chat could not be set up on this computer.</source>
            <translation>Der Chat ließ sich auf diesem Rechner nicht einrichten.</translation>
        </message>
        <message>
            <source>This computer was removed from your chat devices. The chat works here again after the launcher starts anew.</source>
            <translation>Dieser Rechner wurde aus deinen Chat-Geräten entfernt. Der Chat funktioniert hier wieder, sobald der Launcher neu startet.</translation>
        </message>
        <message>
            <source>This computer was removed from your chat devices on another computer and no longer receives messages. The chat history here stays until the launcher starts again - then it is deleted.</source>
            <translation>Dieser Rechner wurde auf einem anderen Rechner aus deinen Chat-Geräten entfernt und bekommt keine Nachrichten mehr. Der Chatverlauf hier bleibt, bis der Launcher wieder startet – dann wird er gelöscht.</translation>
        </message>
        <message>
            <source>Not sent - this computer was removed from your chat devices.</source>
            <translation>Nicht gesendet – dieser Rechner wurde aus deinen Chat-Geräten entfernt.</translation>
        </message>
        <message numerus="yes">
            <source>Every message is encrypted on your computer for each device of the recipient and for your own other devices. The server only passes on encrypted copies and deletes them once they are picked up, after %n day(s) at the latest. Your chat history stays only in the launcher on your computer, and read messages only for %1. It is locked with a key only the server has: if you sign out or remove this computer from your chat devices, the history on it can no longer be read. If you report a message, you send it to the moderators yourself.</source>
            <translation>
                <numerusform>Jede Nachricht wird auf deinem Rechner einzeln für jedes Gerät des Empfängers und für deine eigenen anderen Geräte verschlüsselt. Der Server reicht nur verschlüsselte Kopien weiter und löscht sie, sobald sie abgeholt sind – spätestens nach %n Tag. Deinen Chatverlauf speichert nur der Launcher auf deinem Rechner, gelesene Nachrichten nur %1 lang. Er ist mit einem Schlüssel gesperrt, den nur der Server hat: Meldest du dich ab oder entfernst du diesen Rechner aus deinen Chat-Geräten, ist der Verlauf darauf nicht mehr lesbar. Wenn du eine Nachricht meldest, schickst du sie selbst an die Moderation.</numerusform>
                <numerusform>Jede Nachricht wird auf deinem Rechner einzeln für jedes Gerät des Empfängers und für deine eigenen anderen Geräte verschlüsselt. Der Server reicht nur verschlüsselte Kopien weiter und löscht sie, sobald sie abgeholt sind – spätestens nach %n Tagen. Deinen Chatverlauf speichert nur der Launcher auf deinem Rechner, gelesene Nachrichten nur %1 lang. Er ist mit einem Schlüssel gesperrt, den nur der Server hat: Meldest du dich ab oder entfernst du diesen Rechner aus deinen Chat-Geräten, ist der Verlauf darauf nicht mehr lesbar. Wenn du eine Nachricht meldest, schickst du sie selbst an die Moderation.</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n day(s)</source>
            <translation>
                <numerusform>%n Tag</numerusform>
                <numerusform>%n Tage</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n hour(s)</source>
            <translation>
                <numerusform>%n Stunde</numerusform>
                <numerusform>%n Stunden</numerusform>
            </translation>
        </message>
        <message>
            <source>New messages ↓</source>
            <translation>Neue Nachrichten ↓</translation>
        </message>
        <message>
            <source>Older messages on this computer could not be opened.</source>
            <translation>Ältere Nachrichten auf diesem Rechner ließen sich nicht öffnen.</translation>
        </message>
        <message>
            <source>Messages are waiting for free disk space on this computer.</source>
            <translation>Nachrichten warten auf freien Speicherplatz auf diesem Rechner.</translation>
        </message>
        <message>
            <source>This computer was removed from your chat devices on another computer, so its older messages were deleted.</source>
            <translation>Dieser Rechner wurde auf einem anderen Rechner aus deinen Chat-Geräten entfernt, daher wurden seine älteren Nachrichten gelöscht.</translation>
        </message>
        <message>
            <source>Not sent: this computer was removed from your chat devices.</source>
            <translation>Nicht gesendet: Dieser Rechner wurde aus deinen Chat-Geräten entfernt.</translation>
        </message>
        <message>
            <source>Status unknown</source>
            <translation>Status unbekannt</translation>
        </message>
        <message>
            <source>Friends cannot reach this computer yet: its chat keys could not be published. The launcher keeps trying by itself.</source>
            <translation>Freunde können diesen Rechner noch nicht erreichen: Seine Chat-Schlüssel ließen sich nicht veröffentlichen. Der Launcher versucht es von selbst weiter.</translation>
        </message>
        <message>
            <source>Not sent - one of %1's computers is not ready for chat yet.</source>
            <translation>Nicht gesendet – einer der Rechner von %1 ist noch nicht für den Chat bereit.</translation>
        </message>
        <message>
            <source>Not sent - one of your computers is not ready for chat yet.</source>
            <translation>Nicht gesendet – einer deiner Rechner ist noch nicht für den Chat bereit.</translation>
        </message>
        <message>
            <source>Perhaps not sent - the launcher was closed before the server answered.</source>
            <translation>Vielleicht nicht gesendet – der Launcher wurde geschlossen, bevor der Server antwortete.</translation>
        </message>
        <message>
            <source>This message has no visible characters.</source>
            <translation>Diese Nachricht enthält keine sichtbaren Zeichen.</translation>
        </message>
        <message>
            <source>Not confirmed yet - still trying</source>
            <translation>Noch nicht bestätigt – wird weiter versucht</translation>
        </message>
    </context>
    <context>
        <name>ConfirmDialog</name>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>CopyableText</name>
        <message>
            <source>Copy</source>
            <translation>Kopieren</translation>
        </message>
        <message>
            <source>Copied ✓</source>
            <translation>Kopiert ✓</translation>
        </message>
        <message>
            <source>Copied!</source>
            <translation>Kopiert!</translation>
        </message>
        <message>
            <source>Click to copy your Friend ID</source>
            <translation>Klicken, um deine Freundes-ID zu kopieren</translation>
        </message>
    </context>
    <context>
        <name>CosmeticPicker</name>
        <message>
            <source>Choose title</source>
            <translation>Titel wählen</translation>
        </message>
        <message>
            <source>Choose frame</source>
            <translation>Rahmen wählen</translation>
        </message>
        <message>
            <source>No title</source>
            <translation>Kein Titel</translation>
        </message>
        <message>
            <source>No frame</source>
            <translation>Kein Rahmen</translation>
        </message>
        <message>
            <source>Selected</source>
            <translation>Ausgewählt</translation>
        </message>
        <message>
            <source>No longer available — yours to keep</source>
            <translation>Nicht mehr erhältlich — deiner bleibt</translation>
        </message>
        <message>
            <source>From level %1</source>
            <translation>Ab Level %1</translation>
        </message>
        <message>
            <source>For: %1</source>
            <translation>Für: %1</translation>
        </message>
        <message>
            <source>Awarded in %1</source>
            <translation>Wird in %1 vergeben</translation>
        </message>
        <message>
            <source>Awarded in a game</source>
            <translation>Wird in einem Spiel vergeben</translation>
        </message>
        <message>
            <source>No titles yet.</source>
            <translation>Noch keine Titel.</translation>
        </message>
        <message>
            <source>No frames yet.</source>
            <translation>Noch keine Rahmen.</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>DownloadManager</name>
        <message>
            <source>Cannot open file for writing: %1</source>
            <translation>Datei lässt sich nicht zum Schreiben öffnen: %1</translation>
        </message>
        <message>
            <source>The file %1 is being downloaded by the launcher in another session.</source>
            <translation>Die Datei %1 wird gerade vom Launcher in einer anderen Sitzung heruntergeladen.</translation>
        </message>
        <message>
            <source>Cannot write to file: %1</source>
            <translation>In die Datei lässt sich nicht schreiben: %1</translation>
        </message>
        <message>
            <source>The download stalled: no data arrived for %1 seconds.</source>
            <translation>Der Download ist stehen geblieben: %1 Sekunden lang kamen keine Daten an.</translation>
        </message>
        <message>
            <source>The connection ended before the whole file arrived.</source>
            <translation>Die Verbindung brach ab, bevor die ganze Datei angekommen war.</translation>
        </message>
        <message>
            <source>The server sent more data than expected for this file.</source>
            <translation>Der Server hat für diese Datei mehr Daten gesendet als angekündigt.</translation>
        </message>
        <message>
            <source>Unknown error</source>
            <translation>Unbekannter Fehler</translation>
        </message>
        <message>
            <source>The download was too slow: less than %1 per second arrived.</source>
            <translation>Der Download war zu langsam: Es kamen weniger als %1 pro Sekunde an.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 for %2. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz für %2 frei. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>Cannot write to file %1: %2</source>
            <translation>In die Datei %1 lässt sich nicht schreiben: %2</translation>
        </message>
        <message>
            <source>unknown error</source>
            <translation>unbekannter Fehler</translation>
        </message>
        <message>
            <source>The server could not deliver the file (HTTP %1).</source>
            <translation>Der Server konnte die Datei nicht liefern (HTTP %1).</translation>
        </message>
        <message>
            <source>The server %1 could not be found.</source>
            <translation>Der Server %1 wurde nicht gefunden.</translation>
        </message>
        <message>
            <source>Could not connect to %1.</source>
            <translation>Keine Verbindung zu %1 möglich.</translation>
        </message>
        <message>
            <source>The secure connection to %1 could not be established.</source>
            <translation>Die sichere Verbindung zu %1 konnte nicht aufgebaut werden.</translation>
        </message>
        <message>
            <source>The server did not start sending the file within %1 seconds.</source>
            <translation>Der Server hat nicht innerhalb von %1 Sekunden begonnen, die Datei zu senden.</translation>
        </message>
        <message>
            <source>The server could not continue the download: the part already downloaded does not match the file. Please try again.</source>
            <translation>Der Server konnte den Download nicht fortsetzen: Der bereits geladene Teil passt nicht zur Datei. Versuche es erneut.</translation>
        </message>
        <message>
            <source>The server sent only a part of the file when the whole file was asked for.</source>
            <translation>Der Server hat nur einen Teil der Datei gesendet, obwohl die ganze Datei angefordert wurde.</translation>
        </message>
        <message>
            <source>The server announced the file's size in a form that cannot be read.</source>
            <translation>Der Server hat die Größe der Datei in einer unlesbaren Form angegeben.</translation>
        </message>
        <message>
            <source>Downloads need the system library %1, which could not be loaded (%2). Install it (on Debian and Ubuntu: the package libcurl4) and try again.</source>
            <translation>Downloads brauchen die Systembibliothek %1, die sich nicht laden ließ (%2). Installiere sie (unter Debian und Ubuntu: das Paket libcurl4) und versuche es erneut.</translation>
        </message>
        <message>
            <source>The download failed (error %1).</source>
            <translation>Der Download ist fehlgeschlagen (Fehler %1).</translation>
        </message>
        <message>
            <source>%1 is larger than this session may write a file (its file-size limit, as "ulimit -f" sets it). Start the launcher without that limit and try again.</source>
            <translation>%1 ist größer, als diese Sitzung eine Datei schreiben darf (ihre Dateigrößenbegrenzung, wie „ulimit -f“ sie setzt). Starte den Launcher ohne diese Begrenzung und versuche es erneut.</translation>
        </message>
        <message>
            <source>The server broke off the download: it answered HTTP %1 without the rest of the file.</source>
            <translation>Der Server hat den Download abgebrochen: Er antwortete mit HTTP %1 ohne den Rest der Datei.</translation>
        </message>
        <message>
            <source>The server answered HTTP %1 without the file.</source>
            <translation>Der Server antwortete mit HTTP %1 ohne die Datei.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 for %2, whose size the server did not name: it grew past the %3 that can be spared there. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz für %2 frei, dessen Größe der Server nicht genannt hat: Die Datei wurde größer als die %3, die dort entbehrlich sind. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 for %2: it needs %3 and %4 kept free for the rest of the system, but only %5 is free there. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz für %2 frei: Die Datei braucht %3 und %4, die für das übrige System frei bleiben, dort sind aber nur %5 frei. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
    </context>
    <context>
        <name>DownloadProgress</name>
        <message>
            <source>Game</source>
            <translation>Spiel</translation>
        </message>
        <message>
            <source>Resume</source>
            <translation>Fortsetzen</translation>
        </message>
        <message>
            <source>Pause</source>
            <translation>Pausieren</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
    </context>
    <context>
        <name>FriendDialogs</name>
        <message>
            <source>Remove %1?</source>
            <translation>%1 entfernen?</translation>
        </message>
        <message>
            <source>You will no longer be friends. Either of you can send a new request later.</source>
            <translation>Ihr seid dann keine Freunde mehr. Jeder von euch kann später eine neue Anfrage senden.</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>Entfernen</translation>
        </message>
        <message>
            <source>Block %1?</source>
            <translation>%1 blockieren?</translation>
        </message>
        <message>
            <source>The friendship ends. %1 can no longer send you friend requests or invites and won't see when you are online. They are not told. You can undo this under "Blocked" at the bottom of the friends list.</source>
            <translation>Die Freundschaft endet. %1 kann dir keine Freundschaftsanfragen oder Einladungen mehr senden und sieht nicht mehr, wann du online bist. Es wird nicht benachrichtigt. Du kannst das unter „Blockiert“ am Ende der Freundesliste rückgängig machen.</translation>
        </message>
        <message>
            <source>Block</source>
            <translation>Blockieren</translation>
        </message>
    </context>
    <context>
        <name>FriendItem</name>
        <message>
            <source>Player</source>
            <translation>Spieler</translation>
        </message>
        <message>
            <source>Playing %1</source>
            <translation>Spielt %1</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>Online</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>In game</source>
            <translation>Im Spiel</translation>
        </message>
        <message>
            <source>Status unknown</source>
            <translation>Status unbekannt</translation>
        </message>
    </context>
    <context>
        <name>FriendMenu</name>
        <message>
            <source>Send message</source>
            <translation>Nachricht schreiben</translation>
        </message>
        <message>
            <source>View profile</source>
            <translation>Profil ansehen</translation>
        </message>
        <message>
            <source>Copy Friend ID</source>
            <translation>Freundes-ID kopieren</translation>
        </message>
        <message>
            <source>Invite to %1</source>
            <translation>Zu %1 einladen</translation>
        </message>
        <message>
            <source>Invite to game</source>
            <translation>Zu Spiel einladen</translation>
        </message>
        <message>
            <source>Invite to server</source>
            <translation>Zu Server einladen</translation>
        </message>
        <message>
            <source>%1 is offline</source>
            <translation>%1 ist offline</translation>
        </message>
        <message>
            <source>No games in your library</source>
            <translation>Keine Spiele in deiner Bibliothek</translation>
        </message>
        <message>
            <source>No servers listed</source>
            <translation>Keine Server gelistet</translation>
        </message>
        <message>
            <source>Mute notifications</source>
            <translation>Benachrichtigungen stummschalten</translation>
        </message>
        <message>
            <source>Unmute notifications</source>
            <translation>Benachrichtigungen einschalten</translation>
        </message>
        <message>
            <source>Remove friend…</source>
            <translation>Freund entfernen …</translation>
        </message>
        <message>
            <source>Block…</source>
            <translation>Blockieren …</translation>
        </message>
        <message>
            <source>%1: status unknown</source>
            <translation>%1: Status unbekannt</translation>
        </message>
    </context>
    <context>
        <name>FriendsPanel</name>
        <message>
            <source>Chat</source>
            <translation>Chat</translation>
        </message>
        <message>
            <source>Friends</source>
            <translation>Freunde</translation>
        </message>
        <message>
            <source>Dock</source>
            <translation>Andocken</translation>
        </message>
        <message>
            <source>Detach</source>
            <translation>Lösen</translation>
        </message>
    </context>
    <context>
        <name>FriendsView</name>
        <message>
            <source>Friends</source>
            <translation>Freunde</translation>
        </message>
        <message>
            <source>%1 pending</source>
            <translation>%1 ausstehend</translation>
        </message>
        <message>
            <source>+ Add Friend</source>
            <translation>+ Freund hinzufügen</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Enter Friend ID  e.g. Zerov#1234</source>
            <translation>Freundes-ID eingeben  z. B. Zerov#1234</translation>
        </message>
        <message>
            <source>Send Request</source>
            <translation>Anfrage senden</translation>
        </message>
        <message>
            <source>Friend request sent!</source>
            <translation>Freundschaftsanfrage gesendet!</translation>
        </message>
        <message>
            <source>Invite sent.</source>
            <translation>Einladung gesendet.</translation>
        </message>
        <message>
            <source>Notifications from this friend are muted.</source>
            <translation>Benachrichtigungen von diesem Freund sind stummgeschaltet.</translation>
        </message>
        <message>
            <source>Notifications are on again.</source>
            <translation>Benachrichtigungen sind wieder an.</translation>
        </message>
        <message>
            <source>Pending Requests (%1)</source>
            <translation>Ausstehende Anfragen (%1)</translation>
        </message>
        <message>
            <source>Accept</source>
            <translation>Annehmen</translation>
        </message>
        <message>
            <source>Pending…</source>
            <translation>Ausstehend …</translation>
        </message>
        <message>
            <source>Decline</source>
            <translation>Ablehnen</translation>
        </message>
        <message>
            <source>Block</source>
            <translation>Blockieren</translation>
        </message>
        <message>
            <source>Friends (%1)</source>
            <translation>Freunde (%1)</translation>
        </message>
        <message>
            <source>No friends yet.
Add friends using their Friend ID!</source>
            <translation>Noch keine Freunde.
Füge Freunde über ihre Freundes-ID hinzu!</translation>
        </message>
        <message>
            <source>Blocked (%1)</source>
            <translation>Blockiert (%1)</translation>
        </message>
        <message>
            <source>Blocked</source>
            <translation>Blockiert</translation>
        </message>
        <message>
            <source>Unblock</source>
            <translation>Entblocken</translation>
        </message>
        <message>
            <source>Sent you a friend request</source>
            <translation>Hat dir eine Freundschaftsanfrage geschickt</translation>
        </message>
        <message>
            <source>Friend request sent</source>
            <translation>Freundschaftsanfrage gesendet</translation>
        </message>
    </context>
    <context>
        <name>GameCard</name>
        <message>
            <source>Game Title</source>
            <translation>Spieltitel</translation>
        </message>
        <message>
            <source>Installed</source>
            <translation>Installiert</translation>
        </message>
        <message>
            <source>Not installed</source>
            <translation>Nicht installiert</translation>
        </message>
        <message>
            <source>Running</source>
            <translation>Läuft</translation>
        </message>
        <message>
            <source>v%1 · update to v%2</source>
            <translation>v%1 · Update auf v%2</translation>
        </message>
    </context>
    <context>
        <name>GameCategoryMenu</name>
        <message>
            <source>No categories yet</source>
            <translation>Noch keine Kategorien</translation>
        </message>
        <message>
            <source>New category…</source>
            <translation>Neue Kategorie …</translation>
        </message>
    </context>
    <context>
        <name>GameDetailView</name>
        <message>
            <source>This deletes the game files on this PC:
%1

The game stays in your library and can be installed again at any time.</source>
            <translation>Das löscht die Spieldateien auf diesem PC:
%1

Das Spiel bleibt in deiner Bibliothek und kann jederzeit wieder installiert werden.</translation>
        </message>
        <message>
            <source>Game Title</source>
            <translation>Spieltitel</translation>
        </message>
        <message>
            <source>%1 is playing right now</source>
            <translation>%1 spielt gerade</translation>
        </message>
        <message>
            <source>%1 and %2 are playing right now</source>
            <translation>%1 und %2 spielen gerade</translation>
        </message>
        <message>
            <source>%1 and %2 others are playing right now</source>
            <translation>%1 und %2 weitere spielen gerade</translation>
        </message>
        <message>
            <source>Installed, but the server wasn't updated: %1</source>
            <translation>Installiert, aber der Server wurde nicht aktualisiert: %1</translation>
        </message>
        <message>
            <source>Uninstalled, but the server wasn't updated: %1</source>
            <translation>Deinstalliert, aber der Server wurde nicht aktualisiert: %1</translation>
        </message>
        <message>
            <source>Damaged or missing files were replaced.</source>
            <translation>Beschädigte oder fehlende Dateien wurden ersetzt.</translation>
        </message>
        <message>
            <source>All files verified - nothing was missing or damaged.</source>
            <translation>Alle Dateien geprüft - nichts fehlte oder war beschädigt.</translation>
        </message>
        <message>
            <source>All files were already there - the game is installed.</source>
            <translation>Alle Dateien waren schon da - das Spiel ist installiert.</translation>
        </message>
        <message>
            <source>Already up to date.</source>
            <translation>Bereits aktuell.</translation>
        </message>
        <message>
            <source>Download &amp; install</source>
            <translation>Herunterladen &amp; Installieren</translation>
        </message>
        <message>
            <source>Open folder</source>
            <translation>Ordner öffnen</translation>
        </message>
        <message>
            <source>Uninstall</source>
            <translation>Deinstallieren</translation>
        </message>
        <message>
            <source>%1 was uninstalled.</source>
            <translation>%1 wurde deinstalliert.</translation>
        </message>
        <message>
            <source>INSTALL</source>
            <translation>INSTALLIEREN</translation>
        </message>
        <message>
            <source>▶  PLAY</source>
            <translation>▶  SPIELEN</translation>
        </message>
        <message>
            <source>Update to v%1</source>
            <translation>Auf v%1 aktualisieren</translation>
        </message>
        <message>
            <source>INSTALLING…</source>
            <translation>WIRD INSTALLIERT …</translation>
        </message>
        <message>
            <source>VERIFYING…</source>
            <translation>WIRD GEPRÜFT …</translation>
        </message>
        <message>
            <source>Not installed on this PC</source>
            <translation>Auf diesem PC nicht installiert</translation>
        </message>
        <message>
            <source>Installed · v%1</source>
            <translation>Installiert · v%1</translation>
        </message>
        <message>
            <source>Installed</source>
            <translation>Installiert</translation>
        </message>
        <message>
            <source>Not installed on this PC · v%1 available</source>
            <translation>Auf diesem PC nicht installiert · v%1 verfügbar</translation>
        </message>
        <message>
            <source>Verify files</source>
            <translation>Dateien prüfen</translation>
        </message>
        <message>
            <source>About</source>
            <translation>Über</translation>
        </message>
        <message>
            <source>No description yet.</source>
            <translation>Noch keine Beschreibung.</translation>
        </message>
        <message>
            <source>Folder: %1</source>
            <translation>Ordner: %1</translation>
        </message>
        <message>
            <source>Uninstall %1?</source>
            <translation>%1 deinstallieren?</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Choose installation folder</source>
            <translation>Installationsordner wählen</translation>
        </message>
        <message>
            <source>Install: %1</source>
            <translation>Installation: %1</translation>
        </message>
        <message>
            <source>Choose the installation directory for this game:</source>
            <translation>Wähle das Installationsverzeichnis für dieses Spiel aus:</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>Durchsuchen</translation>
        </message>
        <message>
            <source>Default</source>
            <translation>Standard</translation>
        </message>
        <message>
            <source>This folder applies to this game: updates land in the same place. To move it later, uninstall and reinstall.</source>
            <translation>Der Ordner gilt für dieses Spiel: Updates landen am selben Ort. Soll es später woanders liegen, deinstallieren und neu installieren.</translation>
        </message>
        <message>
            <source>%1 is already running.</source>
            <translation>%1 läuft bereits.</translation>
        </message>
        <message>
            <source>RUNNING</source>
            <translation>LÄUFT</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>PAUSED</source>
            <translation>PAUSIERT</translation>
        </message>
        <message>
            <source>UPDATING…</source>
            <translation>WIRD AKTUALISIERT …</translation>
        </message>
        <message>
            <source>Checking…</source>
            <translation>Wird geprüft …</translation>
        </message>
        <message>
            <source>Waiting for the launcher in your other session…</source>
            <translation>Wartet auf den Launcher in deiner anderen Sitzung …</translation>
        </message>
        <message>
            <source>Cancel the download?</source>
            <translation>Download abbrechen?</translation>
        </message>
        <message>
            <source>What has been downloaded of %1 so far is discarded. A new start begins again from the beginning.</source>
            <translation>Was von %1 bisher geladen wurde, wird verworfen. Ein neuer Start beginnt wieder von vorn.</translation>
        </message>
        <message>
            <source>Cancel download</source>
            <translation>Download abbrechen</translation>
        </message>
        <message>
            <source>Keep downloading</source>
            <translation>Weiter laden</translation>
        </message>
        <message>
            <source>Update not finished</source>
            <translation>Update nicht abgeschlossen</translation>
        </message>
        <message>
            <source>The update to v%1 stopped before all of its files were in place, so the game may not start or run properly. Update the game or verify its files before you play.</source>
            <translation>Das Update auf v%1 wurde beendet, bevor alle seine Dateien an ihrem Platz waren. Das Spiel startet oder läuft deshalb womöglich nicht richtig. Aktualisiere das Spiel oder prüfe seine Dateien, bevor du spielst.</translation>
        </message>
        <message>
            <source>An update stopped before all of its files were in place, so the game may not start or run properly. Update the game or verify its files before you play.</source>
            <translation>Ein Update wurde beendet, bevor alle seine Dateien an ihrem Platz waren. Das Spiel startet oder läuft deshalb womöglich nicht richtig. Aktualisiere das Spiel oder prüfe seine Dateien, bevor du spielst.</translation>
        </message>
        <message>
            <source>Play with an unfinished update?</source>
            <translation>Mit unvollständigem Update spielen?</translation>
        </message>
        <message>
            <source>The update of %1 stopped before all of its files were in place: some are new, some old. The game may not start or may not run properly. Update it or verify its files first to be safe.</source>
            <translation>Das Update von %1 wurde beendet, bevor alle seine Dateien an ihrem Platz waren: Manche sind neu, manche alt. Das Spiel startet womöglich nicht oder läuft nicht richtig. Aktualisiere es oder prüfe zuerst seine Dateien, um sicherzugehen.</translation>
        </message>
        <message>
            <source>Play anyway</source>
            <translation>Trotzdem spielen</translation>
        </message>
        <message>
            <source>%1 has ended - you can try again now.</source>
            <translation>%1 wurde beendet - du kannst es jetzt erneut versuchen.</translation>
        </message>
        <message>
            <source>What this download has added to %1 is discarded. The files of the earlier installation that did not finish stay on this PC: Install goes on with them, and "Remove files" deletes them.</source>
            <translation>Was dieser Download zu %1 hinzugefügt hat, wird verworfen. Die Dateien der früheren, nicht abgeschlossenen Installation bleiben auf diesem PC: „Installieren“ macht mit ihnen weiter, „Dateien entfernen“ löscht sie.</translation>
        </message>
        <message>
            <source>The files of %1 replaced so far stay in place; the file being downloaded is discarded.</source>
            <translation>Die bisher ersetzten Dateien von %1 bleiben an ihrem Platz; die Datei, die gerade geladen wird, wird verworfen.</translation>
        </message>
        <message>
            <source>The files of %1 replaced so far stay in place, so the update stays unfinished until it is done; the file being downloaded is discarded. If no file was replaced yet, the game stays as it was.</source>
            <translation>Die bisher ersetzten Dateien von %1 bleiben an ihrem Platz, das Update bleibt also unvollständig, bis es abgeschlossen ist; die Datei, die gerade geladen wird, wird verworfen. Wurde noch keine Datei ersetzt, bleibt das Spiel, wie es war.</translation>
        </message>
        <message>
            <source>Remove the files of %1?</source>
            <translation>Dateien von %1 entfernen?</translation>
        </message>
        <message>
            <source>This deletes the files that the unfinished installation left on this PC:
%1

The game stays in your library and can be installed again at any time.</source>
            <translation>Das löscht die Dateien, die die nicht abgeschlossene Installation auf diesem PC hinterlassen hat:
%1

Das Spiel bleibt in deiner Bibliothek und kann jederzeit wieder installiert werden.</translation>
        </message>
        <message>
            <source>Remove files</source>
            <translation>Dateien entfernen</translation>
        </message>
        <message>
            <source>Uninstalling…</source>
            <translation>Wird deinstalliert …</translation>
        </message>
        <message>
            <source>Uninstall not finished</source>
            <translation>Deinstallation nicht abgeschlossen</translation>
        </message>
        <message>
            <source>Install not finished</source>
            <translation>Installation nicht abgeschlossen</translation>
        </message>
        <message>
            <source>UNINSTALLING…</source>
            <translation>WIRD DEINSTALLIERT …</translation>
        </message>
        <message>
            <source>FINISH UNINSTALL</source>
            <translation>DEINSTALLATION ABSCHLIESSEN</translation>
        </message>
        <message>
            <source>An uninstall of this game stopped before all of its files were deleted, so it cannot be played. Finish the uninstall to delete the rest.</source>
            <translation>Eine Deinstallation dieses Spiels wurde beendet, bevor alle seine Dateien gelöscht waren. Deshalb kann es nicht gespielt werden. Schließe die Deinstallation ab, um den Rest zu löschen.</translation>
        </message>
        <message>
            <source>An installation of this game stopped before all of its files were in place, so it cannot be played yet. Install goes on with the files that are there; "Remove files" deletes them.</source>
            <translation>Eine Installation dieses Spiels wurde beendet, bevor alle seine Dateien an ihrem Platz waren. Deshalb kann es noch nicht gespielt werden. „Installieren“ macht mit den vorhandenen Dateien weiter, „Dateien entfernen“ löscht sie.</translation>
        </message>
        <message>
            <source>The files of the unfinished installation were removed.</source>
            <translation>Die Dateien der nicht abgeschlossenen Installation wurden entfernt.</translation>
        </message>
        <message>
            <source>The game's folder %1 is a link to %2. Only the link is removed; the files in %2 stay on this PC.

The game stays in your library and can be installed again at any time.</source>
            <translation>Der Spielordner %1 ist eine Verknüpfung zu %2. Nur die Verknüpfung wird entfernt; die Dateien in %2 bleiben auf diesem PC.

Das Spiel bleibt in deiner Bibliothek und kann jederzeit wieder installiert werden.</translation>
        </message>
        <message>
            <source>This drive does not let programs run, so the game could not start from this folder. Choose a folder on another drive.</source>
            <translation>Dieses Laufwerk lässt keine Programme laufen, daher könnte das Spiel aus diesem Ordner nicht starten. Wähle einen Ordner auf einem anderen Laufwerk.</translation>
        </message>
        <message>
            <source>Use %1</source>
            <translation>%1 verwenden</translation>
        </message>
        <message>
            <source>This deletes the game's files in this folder on this PC:
%1

Your other files in it stay. The game stays in your library and can be installed again at any time.</source>
            <translation>Das löscht die Dateien des Spiels in diesem Ordner auf diesem PC:
%1

Deine anderen Dateien darin bleiben. Das Spiel bleibt in deiner Bibliothek und kann jederzeit wieder installiert werden.</translation>
        </message>
        <message>
            <source>Replace files that may be yours?</source>
            <translation>Dateien ersetzen, die deine sein könnten?</translation>
        </message>
        <message>
            <source>Keep my files</source>
            <translation>Meine Dateien behalten</translation>
        </message>
        <message>
            <source>Replace them</source>
            <translation>Ersetzen</translation>
        </message>
        <message>
            <source>The last check of the files did not finish</source>
            <translation>Die letzte Prüfung der Dateien wurde nicht beendet</translation>
        </message>
        <message>
            <source>Some damaged or missing files may not have been replaced yet. Verify the files before you play.</source>
            <translation>Beschädigte oder fehlende Dateien sind vielleicht noch nicht ersetzt. Prüfe die Dateien, bevor du spielst.</translation>
        </message>
        <message numerus="yes">
            <source>%n file(s) of yours stand in place of the game's, kept at your choice: %1. The game may not start or run properly with them; "Verify files" asks again whether to replace them.</source>
            <translation>
                <numerusform>%n Datei von dir steht an der Stelle einer Datei des Spiels, auf deinen Wunsch behalten: %1. Das Spiel startet oder läuft mit ihr vielleicht nicht richtig; „Dateien prüfen“ fragt erneut, ob sie ersetzt werden soll.</numerusform>
                <numerusform>%n Dateien von dir stehen an der Stelle von Dateien des Spiels, auf deinen Wunsch behalten: %1. Das Spiel startet oder läuft mit ihnen vielleicht nicht richtig; „Dateien prüfen“ fragt erneut, ob sie ersetzt werden sollen.</numerusform>
            </translation>
        </message>
        <message>
            <source>The files you kept stay as they are; the other damaged or missing files were replaced.</source>
            <translation>Die Dateien, die du behalten hast, bleiben, wie sie sind; die anderen beschädigten oder fehlenden Dateien wurden ersetzt.</translation>
        </message>
        <message>
            <source>IN ANOTHER SESSION</source>
            <translation>IN ANDERER SITZUNG</translation>
        </message>
        <message>
            <source>The game changed while the question was open, so the question was closed. The page shows the game as it is now.</source>
            <translation>Das Spiel hat sich geändert, während die Frage offen war, deshalb wurde sie geschlossen. Die Seite zeigt das Spiel, wie es jetzt ist.</translation>
        </message>
        <message>
            <source>Removing files not finished</source>
            <translation>Entfernen der Dateien nicht abgeschlossen</translation>
        </message>
        <message>
            <source>FINISH REMOVING</source>
            <translation>ENTFERNEN ABSCHLIESSEN</translation>
        </message>
        <message>
            <source>Removing the files that an unfinished installation of this game left stopped before all of them were deleted. Finish removing them before the game is installed.</source>
            <translation>Das Entfernen der Dateien, die eine nicht abgeschlossene Installation dieses Spiels hinterlassen hat, stoppte, bevor alle gelöscht waren. Entferne sie vollständig, bevor das Spiel installiert wird.</translation>
        </message>
        <message>
            <source>The launcher does not delete this folder</source>
            <translation>Der Launcher löscht diesen Ordner nicht</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>GameInstallJob</name>
        <message>
            <source>The server has no files for this game yet, so nothing was installed. Please try again later.</source>
            <translation>Der Server hat für dieses Spiel noch keine Dateien, deshalb wurde nichts installiert. Bitte versuche es später erneut.</translation>
        </message>
        <message>
            <source>The file list of this game could not be fetched (%1). Please try again.</source>
            <translation>Die Dateiliste dieses Spiels konnte nicht abgerufen werden (%1). Bitte versuche es erneut.</translation>
        </message>
        <message>
            <source>no answer from the server</source>
            <translation>keine Antwort vom Server</translation>
        </message>
        <message>
            <source>The game's files are in place, but %1 could not be marked as installed. Check that you may write there and try again.</source>
            <translation>Die Spieldateien sind vorhanden, aber %1 konnte nicht als installiert markiert werden. Prüfe, ob du dort schreiben darfst, und versuche es erneut.</translation>
        </message>
        <message>
            <source>The file list of this game is larger than the launcher accepts, so nothing was downloaded. Please report this to support.</source>
            <translation>Die Dateiliste dieses Spiels ist größer, als der Launcher annimmt, deshalb wurde nichts heruntergeladen. Bitte melde das dem Support.</translation>
        </message>
        <message>
            <source>The server sent the file list of this game too slowly. Please try again.</source>
            <translation>Der Server hat die Dateiliste dieses Spiels zu langsam gesendet. Bitte versuche es erneut.</translation>
        </message>
        <message>
            <source>the server answered with error %1</source>
            <translation>der Server antwortete mit Fehler %1</translation>
        </message>
        <message>
            <source>The server's answer is not a file list for this game, so nothing was downloaded. Please try again later.</source>
            <translation>Die Antwort des Servers ist keine Dateiliste für dieses Spiel, deshalb wurde nichts heruntergeladen. Bitte versuche es später erneut.</translation>
        </message>
        <message>
            <source>The file list of this game names no valid version, so nothing was downloaded. Please report this to support.</source>
            <translation>Die Dateiliste dieses Spiels nennt keine gültige Version, deshalb wurde nichts heruntergeladen. Bitte melde das dem Support.</translation>
        </message>
        <message>
            <source>The download address of this game is not valid. Please report this to support.</source>
            <translation>Die Download-Adresse dieses Spiels ist ungültig. Bitte melde das dem Support.</translation>
        </message>
        <message>
            <source>The file list of this game contains an invalid entry (%1). Nothing was downloaded. Please report this to support.</source>
            <translation>Die Dateiliste dieses Spiels enthält einen ungültigen Eintrag (%1). Es wurde nichts heruntergeladen. Bitte melde das dem Support.</translation>
        </message>
        <message>
            <source>The file list of this game is empty.</source>
            <translation>Die Dateiliste dieses Spiels ist leer.</translation>
        </message>
        <message>
            <source>Downloaded file failed integrity check: %1</source>
            <translation>Die heruntergeladene Datei hat die Prüfung nicht bestanden: %1</translation>
        </message>
        <message>
            <source>Invalid file path in the file list: %1</source>
            <translation>Ungültiger Dateipfad in der Dateiliste: %1</translation>
        </message>
        <message>
            <source>Could not create directory for %1</source>
            <translation>Der Ordner für %1 konnte nicht angelegt werden</translation>
        </message>
        <message>
            <source>Could not move %1 into the install directory</source>
            <translation>%1 konnte nicht in den Installationsordner verschoben werden</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 for %2. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz für %2 frei. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 to mark the game as installed. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz frei, um das Spiel als installiert zu markieren. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space to save the launcher's settings, so the game's folder could not be stored. Free some space and try again.</source>
            <translation>Es ist nicht genug Speicherplatz frei, um die Einstellungen des Launchers zu speichern, daher konnte der Ordner des Spiels nicht gespeichert werden. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>The game's folder could not be stored in the launcher's settings (%1). Try again.</source>
            <translation>Der Ordner des Spiels konnte nicht in den Einstellungen des Launchers gespeichert werden (%1). Versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 to write the game's files to the disk. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz, um die Dateien des Spiels auf die Festplatte zu schreiben. Gib etwas Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>The game's files in %1 could not be written to the disk (%2). Check the disk and try again.</source>
            <translation>Die Dateien des Spiels in %1 konnten nicht auf die Festplatte geschrieben werden (%2). Prüfe die Festplatte und versuche es erneut.</translation>
        </message>
        <message>
            <source>The game file %1 cannot be written: a folder is in the way at %2. Move that folder elsewhere or delete it, then try again.</source>
            <translation>Die Spieldatei %1 lässt sich nicht schreiben: Bei %2 steht ein Ordner im Weg. Verschiebe diesen Ordner an einen anderen Ort oder lösche ihn und versuche es dann erneut.</translation>
        </message>
        <message>
            <source>The game file %1 cannot be written: %2 is a link, and the launcher writes no game file through a link. Put a real folder in its place, then try again.</source>
            <translation>Die Spieldatei %1 lässt sich nicht schreiben: %2 ist ein Link, und der Launcher schreibt keine Spieldatei durch einen Link. Lege dort einen echten Ordner an und versuche es dann erneut.</translation>
        </message>
        <message>
            <source>The game file %1 cannot be written: %2 is a file where the game needs a folder. Move that file elsewhere or delete it, then try again.</source>
            <translation>Die Spieldatei %1 lässt sich nicht schreiben: %2 ist eine Datei, wo das Spiel einen Ordner braucht. Verschiebe diese Datei an einen anderen Ort oder lösche sie und versuche es dann erneut.</translation>
        </message>
        <message>
            <source>The game's files are in place, but %1 could not be marked as installed: %2. Start the launcher without that limit and try again.</source>
            <translation>Die Dateien des Spiels sind an ihrem Platz, aber %1 konnte nicht als installiert markiert werden: %2. Starte den Launcher ohne diese Begrenzung und versuche es erneut.</translation>
        </message>
        <message>
            <source>%1 is larger than this session may write a file (its file-size limit, as "ulimit -f" sets it). Start the launcher without that limit and try again.</source>
            <translation>%1 ist größer, als diese Sitzung eine Datei schreiben darf (ihre Dateigrößenbegrenzung, wie „ulimit -f“ sie setzt). Starte den Launcher ohne diese Begrenzung und versuche es erneut.</translation>
        </message>
        <message>
            <source>The folder %1 for %2 could not be created (%3). Once that is fixed, try again.</source>
            <translation>Der Ordner %1 für %2 konnte nicht angelegt werden (%3). Sobald das behoben ist, versuche es noch einmal.</translation>
        </message>
        <message>
            <source>The game file %1 could not be written (%2). Once that is fixed, try again.</source>
            <translation>Die Spieldatei %1 konnte nicht geschrieben werden (%2). Sobald das behoben ist, versuche es noch einmal.</translation>
        </message>
        <message>
            <source>The folder %1 cannot be written (%2), so the game's files cannot go into it. Once that is fixed, try again.</source>
            <translation>In den Ordner %1 kann nicht geschrieben werden (%2), daher können die Spieldateien nicht hinein. Sobald das behoben ist, versuche es noch einmal.</translation>
        </message>
        <message>
            <source>%1 was emptied or changed by someone else while the game's files went in, so the game is not marked as installed there. Install it again.</source>
            <translation>%1 wurde von jemand anderem geleert oder verändert, während die Dateien des Spiels hineinkamen. Deshalb ist das Spiel dort nicht als installiert markiert. Installiere es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 to begin: not even the mark that the game's files are going in could be written. Nothing was placed. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz, um zu beginnen: Nicht einmal die Markierung, dass die Dateien des Spiels hineinkommen, ließ sich schreiben. Es wurde nichts abgelegt. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>%1 could not be marked for the game's files: %2. Nothing was placed. Start the launcher without that limit and try again.</source>
            <translation>%1 ließ sich nicht für die Dateien des Spiels markieren: %2. Es wurde nichts abgelegt. Starte den Launcher ohne diese Grenze und versuche es erneut.</translation>
        </message>
        <message>
            <source>%1 could not be marked for the game's files (%2). Nothing was placed. Check that you may write there and try again.</source>
            <translation>%1 ließ sich nicht für die Dateien des Spiels markieren (%2). Es wurde nichts abgelegt. Prüfe, ob du dort schreiben darfst, und versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1, where game files are downloaded first, for the largest file of this game: it takes %2 and %3 is kept free for the rest of the system, %4 more than is free there. Free some space and try again.</source>
            <translation>In %1, wohin Spieldateien zuerst heruntergeladen werden, ist nicht genug Speicherplatz für die größte Datei dieses Spiels frei: Sie braucht %2, und %3 bleiben für das übrige System frei, das sind %4 mehr, als dort frei ist. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 to install this game: its files take %2 and %3 is kept free for the rest of the system, %4 more than is free there. Free some space or choose another folder, then try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz frei, um dieses Spiel zu installieren: Seine Dateien brauchen %2, und %3 bleiben für das übrige System frei, das sind %4 mehr, als dort frei ist. Gib Speicherplatz frei oder wähle einen anderen Ordner und versuche es dann erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 to replace the damaged and missing files: while they are replaced the game takes up to %2 more, and %3 is kept free for the rest of the system, %4 more than is free there. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz frei, um die beschädigten und fehlenden Dateien zu ersetzen: Während sie ersetzt werden, braucht das Spiel bis zu %2 mehr, und %3 bleiben für das übrige System frei, das sind %4 mehr, als dort frei ist. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>There is not enough disk space in %1 for this update: while its files are replaced the game takes up to %2 more, and %3 is kept free for the rest of the system, %4 more than is free there. Free some space and try again.</source>
            <translation>In %1 ist nicht genug Speicherplatz für dieses Update frei: Während seine Dateien ersetzt werden, braucht das Spiel bis zu %2 mehr, und %3 bleiben für das übrige System frei, das sind %4 mehr, als dort frei ist. Gib Speicherplatz frei und versuche es erneut.</translation>
        </message>
        <message>
            <source>%1 more is set aside there for the downloads running now.</source>
            <translation>Weitere %1 sind dort für die laufenden Downloads vorgemerkt.</translation>
        </message>
        <message>
            <source>The folder %1 was deleted, moved or replaced while the game's files went in. Nothing more was placed, and the folder was not made again. Install the game again.</source>
            <translation>Der Ordner %1 wurde gelöscht, verschoben oder ersetzt, während die Dateien des Spiels hineinkamen. Es wurde nichts weiter abgelegt, und der Ordner wurde nicht neu angelegt. Installiere das Spiel erneut.</translation>
        </message>
        <message>
            <source>The file %1 appeared in %2 after the game's files were checked, and it is not known to be the game's, so it was left as it is. Try again to choose what happens to it.</source>
            <translation>Die Datei %1 ist in %2 aufgetaucht, nachdem die Dateien des Spiels geprüft wurden, und es ist nicht bekannt, dass sie zum Spiel gehört. Sie wurde daher so gelassen, wie sie ist. Versuche es erneut, um zu wählen, was mit ihr geschieht.</translation>
        </message>
        <message>
            <source>%1 changed after the game's files were compared with it, so nothing was downloaded. Try again.</source>
            <translation>%1 hat sich geändert, nachdem die Dateien des Spiels damit verglichen wurden, daher wurde nichts heruntergeladen. Versuche es erneut.</translation>
        </message>
        <message numerus="yes">
            <source>%n file(s) in %1 that may be yours would be replaced with the game's: %2. The launcher cannot tell that they are the game's. Replace them, or keep yours as they are? Files you keep stay yours, also when the game is uninstalled, and the game may not start or run properly with them.</source>
            <translation>
                <numerusform>%n Datei in %1, die deine sein könnte, würde durch die des Spiels ersetzt: %2. Der Launcher kann nicht erkennen, dass sie zum Spiel gehört. Ersetzen oder deine so lassen, wie sie ist? Eine Datei, die du behältst, bleibt deine, auch wenn das Spiel deinstalliert wird, und das Spiel startet oder läuft mit ihr vielleicht nicht richtig.</numerusform>
                <numerusform>%n Dateien in %1, die deine sein könnten, würden durch die des Spiels ersetzt: %2. Der Launcher kann nicht erkennen, dass sie zum Spiel gehören. Ersetzen oder deine so lassen, wie sie sind? Dateien, die du behältst, bleiben deine, auch wenn das Spiel deinstalliert wird, und das Spiel startet oder läuft mit ihnen vielleicht nicht richtig.</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>GameUpdater</name>
        <message>
            <source>The game is running. Close it before its files are verified.</source>
            <translation>Das Spiel läuft. Beende es, bevor seine Dateien überprüft werden.</translation>
        </message>
        <message>
            <source>The game is running. Close it before it is updated.</source>
            <translation>Das Spiel läuft. Beende es, bevor es aktualisiert wird.</translation>
        </message>
        <message>
            <source>No games folder is set.</source>
            <translation>Es ist kein Spieleordner festgelegt.</translation>
        </message>
        <message>
            <source>The games folder could not be created: %1</source>
            <translation>Der Spieleordner konnte nicht angelegt werden: %1</translation>
        </message>
        <message>
            <source>No permission to write into the games folder: %1</source>
            <translation>Keine Schreibrechte im Spieleordner: %1</translation>
        </message>
        <message>
            <source>

Pick a different folder under Settings &gt; Games folder.</source>
            <translation>

Wähle unter Einstellungen &gt; Spieleordner einen anderen Ordner.</translation>
        </message>
        <message>
            <source>No pending update</source>
            <translation>Kein Update ausstehend</translation>
        </message>
        <message>
            <source>The games folder could not be created: %1 is on a read-only disk.</source>
            <translation>Der Spieleordner konnte nicht angelegt werden: %1 liegt auf einem schreibgeschützten Datenträger.</translation>
        </message>
        <message>
            <source>The games folder is on a read-only disk: %1</source>
            <translation>Der Spieleordner liegt auf einem schreibgeschützten Datenträger: %1</translation>
        </message>
        <message>
            <source>The games folder cannot be written to (%1): %2</source>
            <translation>In den Spieleordner lässt sich nicht schreiben (%1): %2</translation>
        </message>
        <message>
            <source>The game is being uninstalled.</source>
            <translation>Das Spiel wird gerade deinstalliert.</translation>
        </message>
        <message>
            <source>The uninstall of this game did not finish. Finish it before the game is installed again.</source>
            <translation>Die Deinstallation dieses Spiels wurde nicht abgeschlossen. Schließe sie ab, bevor das Spiel wieder installiert wird.</translation>
        </message>
        <message>
            <source>Removing the files of this game's unfinished installation did not finish. Remove them before the game is installed again.</source>
            <translation>Das Entfernen der Dateien der nicht abgeschlossenen Installation dieses Spiels wurde nicht beendet. Entferne sie, bevor das Spiel wieder installiert wird.</translation>
        </message>
    </context>
    <context>
        <name>GamesService</name>
        <message>
            <source>The game is already running.</source>
            <translation>Das Spiel läuft bereits.</translation>
        </message>
        <message>
            <source>The game is running. Close it before uninstalling it.</source>
            <translation>Das Spiel läuft. Beende es, bevor du es deinstallierst.</translation>
        </message>
        <message>
            <source>This folder is not deleted automatically: %1. Please remove the game files yourself.</source>
            <translation>Dieser Ordner wird nicht automatisch gelöscht: %1. Bitte entferne die Spieldateien selbst.</translation>
        </message>
        <message>
            <source>The launcher cannot tell that %1 contains only this game, so it does not delete it. Please remove the game files yourself.</source>
            <translation>Der Launcher kann nicht sicher erkennen, dass %1 nur dieses Spiel enthält, und löscht den Ordner deshalb nicht. Bitte entferne die Spieldateien selbst.</translation>
        </message>
        <message>
            <source>Some files could not be deleted (is the game still running?): %1</source>
            <translation>Einige Dateien konnten nicht gelöscht werden (läuft das Spiel noch?): %1</translation>
        </message>
        <message>
            <source>Failed to load library</source>
            <translation>Die Bibliothek konnte nicht geladen werden</translation>
        </message>
        <message>
            <source>Failed to load manifest</source>
            <translation>Die Dateiliste konnte nicht geladen werden</translation>
        </message>
        <message>
            <source>Failed to update install status</source>
            <translation>Der Installationsstand konnte nicht an den Server gemeldet werden</translation>
        </message>
        <message>
            <source>no permission - it or the folder it is in is read-only, protected or belongs to another user</source>
            <translation>keine Berechtigung - die Datei oder ihr Ordner ist schreibgeschützt, geschützt oder gehört einem anderen Benutzer</translation>
        </message>
        <message>
            <source>it is in use, or another drive is mounted there</source>
            <translation>sie wird verwendet, oder dort ist ein anderes Laufwerk eingehängt</translation>
        </message>
        <message>
            <source>The game could not be uninstalled: %1 could not be marked for removal (%2). Nothing was deleted.</source>
            <translation>Das Spiel konnte nicht deinstalliert werden: %1 konnte nicht zum Entfernen markiert werden (%2). Es wurde nichts gelöscht.</translation>
        </message>
        <message>
            <source>Not every file could be deleted: %1 (%2). Once that is fixed, finish the uninstall.</source>
            <translation>Nicht jede Datei konnte gelöscht werden: %1 (%2). Sobald das behoben ist, schließe die Deinstallation ab.</translation>
        </message>
        <message>
            <source>Only the link %1 was removed. The game's files in %2, where it led, were not deleted.</source>
            <translation>Nur die Verknüpfung %1 wurde entfernt. Die Spieldateien in %2, wohin sie führte, wurden nicht gelöscht.</translation>
        </message>
        <message>
            <source>The game is being uninstalled.</source>
            <translation>Das Spiel wird gerade deinstalliert.</translation>
        </message>
        <message>
            <source>The uninstall of this game did not finish, so it cannot be played. Finish the uninstall, then install the game again.</source>
            <translation>Die Deinstallation dieses Spiels wurde nicht abgeschlossen, deshalb kann es nicht gespielt werden. Schließe die Deinstallation ab und installiere das Spiel dann neu.</translation>
        </message>
        <message>
            <source>The installation of this game did not finish. Install it before you play.</source>
            <translation>Die Installation dieses Spiels wurde nicht abgeschlossen. Installiere es, bevor du spielst.</translation>
        </message>
        <message>
            <source>The game is already being uninstalled.</source>
            <translation>Das Spiel wird bereits deinstalliert.</translation>
        </message>
        <message>
            <source>The game's files are being installed, updated or checked. Cancel that or wait until it has finished, then uninstall the game.</source>
            <translation>Die Dateien des Spiels werden gerade installiert, aktualisiert oder geprüft. Brich das ab oder warte, bis es fertig ist, und deinstalliere das Spiel dann.</translation>
        </message>
        <message numerus="yes">
            <source>%1 and %n more</source>
            <translation>
                <numerusform>%1 und %n weiterer</numerusform>
                <numerusform>%1 und %n weitere</numerusform>
            </translation>
        </message>
        <message>
            <source>What is not the game's stayed in %1: %2.</source>
            <translation>Was nicht zum Spiel gehört, ist in %1 geblieben: %2.</translation>
        </message>
        <message>
            <source>Something is mounted there, so it was left as it is: %1.</source>
            <translation>Dort ist etwas eingehängt, deshalb blieb es, wie es ist: %1.</translation>
        </message>
        <message>
            <source>Another game's folder was left as it is: %1.</source>
            <translation>Der Ordner eines anderen Spiels blieb, wie er ist: %1.</translation>
        </message>
        <message>
            <source>The game's files are being installed, updated or checked. Wait until that has finished, then play.</source>
            <translation>Die Dateien des Spiels werden gerade installiert, aktualisiert oder geprüft. Warte, bis das fertig ist, und spiele dann.</translation>
        </message>
        <message>
            <source>These files are not the game's and are deleted with it: %1.</source>
            <translation>Diese Dateien gehören nicht zum Spiel und werden mit ihm gelöscht: %1.</translation>
        </message>
        <message>
            <source>%1 changed while the uninstall was starting, so nothing was deleted. Check the folder, then uninstall again.</source>
            <translation>%1 hat sich geändert, während die Deinstallation begann, deshalb wurde nichts gelöscht. Prüfe den Ordner und deinstalliere dann erneut.</translation>
        </message>
        <message>
            <source>Removing the files of this game's unfinished installation did not finish. Remove them, then install the game.</source>
            <translation>Das Entfernen der Dateien der nicht abgeschlossenen Installation dieses Spiels wurde nicht beendet. Entferne sie und installiere das Spiel dann.</translation>
        </message>
        <message>
            <source>An earlier version of the launcher installed the game here without a list of its files, so the whole folder is deleted, with anything of yours in it.</source>
            <translation>Eine frühere Version des Launchers hat das Spiel hier ohne Liste seiner Dateien installiert, deshalb wird der ganze Ordner gelöscht, mit allem, was von dir darin liegt.</translation>
        </message>
        <message>
            <source>Only the link %1 was removed. Nothing in %2, where it led, was deleted.</source>
            <translation>Nur die Verknüpfung %1 wurde entfernt. In %2, wohin sie führte, wurde nichts gelöscht.</translation>
        </message>
    </context>
    <context>
        <name>LibraryView</name>
        <message>
            <source>INSTALLED (%1)</source>
            <translation>INSTALLIERT (%1)</translation>
        </message>
        <message>
            <source>INSTALLABLE (%1)</source>
            <translation>INSTALLIERBAR (%1)</translation>
        </message>
        <message>
            <source>HOME</source>
            <translation>ÜBERSICHT</translation>
        </message>
        <message>
            <source>Search games</source>
            <translation>Spiele suchen</translation>
        </message>
        <message>
            <source>Unknown</source>
            <translation>Unbekannt</translation>
        </message>
        <message>
            <source>No games yet</source>
            <translation>Noch keine Spiele</translation>
        </message>
        <message>
            <source>No match</source>
            <translation>Keine Treffer</translation>
        </message>
        <message>
            <source>+ New category</source>
            <translation>+ Neue Kategorie</translation>
        </message>
        <message>
            <source>Rename…</source>
            <translation>Umbenennen …</translation>
        </message>
        <message>
            <source>Delete category</source>
            <translation>Kategorie löschen</translation>
        </message>
        <message>
            <source>Delete category?</source>
            <translation>Kategorie löschen?</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Löschen</translation>
        </message>
        <message>
            <source>“%1” disappears from the sidebar. Your games stay in the library — only the grouping goes.</source>
            <translation>„%1“ verschwindet aus der Seitenleiste. Deine Spiele bleiben in der Bibliothek — nur die Einteilung geht.</translation>
        </message>
        <message>
            <source>My Games</source>
            <translation>Meine Spiele</translation>
        </message>
        <message>
            <source>1 game</source>
            <translation>1 Spiel</translation>
        </message>
        <message>
            <source>%1 games</source>
            <translation>%1 Spiele</translation>
        </message>
        <message>
            <source>Your library is empty.</source>
            <translation>Deine Bibliothek ist leer.</translation>
        </message>
        <message>
            <source>Paused · %1 %</source>
            <translation>Pausiert · %1 %</translation>
        </message>
        <message>
            <source>Checking…</source>
            <translation>Wird geprüft …</translation>
        </message>
        <message>
            <source>Verifying… %1 %</source>
            <translation>Wird geprüft … %1 %</translation>
        </message>
        <message>
            <source>Updating… %1 %</source>
            <translation>Wird aktualisiert … %1 %</translation>
        </message>
        <message>
            <source>Installing… %1 %</source>
            <translation>Wird installiert … %1 %</translation>
        </message>
        <message>
            <source>%1 of %2 games</source>
            <translation>%1 von %2 Spielen</translation>
        </message>
        <message>
            <source>Uninstalling…</source>
            <translation>Wird deinstalliert …</translation>
        </message>
        <message>
            <source>Removing files…</source>
            <translation>Dateien werden entfernt …</translation>
        </message>
        <message>
            <source>Uninstall not finished</source>
            <translation>Deinstallation nicht abgeschlossen</translation>
        </message>
        <message>
            <source>Install not finished</source>
            <translation>Installation nicht abgeschlossen</translation>
        </message>
        <message>
            <source>Update not finished</source>
            <translation>Update nicht abgeschlossen</translation>
        </message>
        <message>
            <source>Being installed in another session</source>
            <translation>Wird in einer anderen Sitzung installiert</translation>
        </message>
        <message>
            <source>Being updated in another session</source>
            <translation>Wird in einer anderen Sitzung aktualisiert</translation>
        </message>
        <message>
            <source>Being verified in another session</source>
            <translation>Wird in einer anderen Sitzung geprüft</translation>
        </message>
        <message>
            <source>Being uninstalled in another session</source>
            <translation>Wird in einer anderen Sitzung deinstalliert</translation>
        </message>
        <message>
            <source>Files being removed in another session</source>
            <translation>Dateien werden in einer anderen Sitzung entfernt</translation>
        </message>
        <message>
            <source>Being started in another session</source>
            <translation>Wird in einer anderen Sitzung gestartet</translation>
        </message>
        <message>
            <source>In use in another session</source>
            <translation>In einer anderen Sitzung in Gebrauch</translation>
        </message>
        <message>
            <source>Removing files not finished</source>
            <translation>Entfernen der Dateien nicht abgeschlossen</translation>
        </message>
    </context>
    <context>
        <name>LinkFailedNotice</name>
        <message>
            <source>The link could not be opened</source>
            <translation>Der Link ließ sich nicht öffnen</translation>
        </message>
        <message>
            <source>No web browser or other program on this computer opened it. Copy the address and open it yourself:</source>
            <translation>Kein Webbrowser und kein anderes Programm auf diesem Rechner hat ihn geöffnet. Kopiere die Adresse und öffne sie selbst:</translation>
        </message>
        <message>
            <source>Copied!</source>
            <translation>Kopiert!</translation>
        </message>
        <message>
            <source>Copy address</source>
            <translation>Adresse kopieren</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message>
            <source>The folder could not be opened</source>
            <translation>Der Ordner konnte nicht geöffnet werden</translation>
        </message>
        <message>
            <source>The file could not be opened</source>
            <translation>Die Datei konnte nicht geöffnet werden</translation>
        </message>
        <message>
            <source>No file manager on this computer opened it. Copy the path and open it yourself:</source>
            <translation>Kein Dateimanager auf diesem Rechner hat ihn geöffnet. Kopiere den Pfad und öffne ihn selbst:</translation>
        </message>
        <message>
            <source>No program on this computer opened it. Copy the path and open it yourself:</source>
            <translation>Kein Programm auf diesem Rechner hat sie geöffnet. Kopiere den Pfad und öffne sie selbst:</translation>
        </message>
        <message>
            <source>Copy path</source>
            <translation>Pfad kopieren</translation>
        </message>
    </context>
    <context>
        <name>LoginView</name>
        <message>
            <source>Email</source>
            <translation>E-Mail</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Passwort</translation>
        </message>
        <message>
            <source>Forgot your password?</source>
            <translation>Passwort vergessen?</translation>
        </message>
        <message>
            <source>Stay signed in</source>
            <translation>Angemeldet bleiben</translation>
        </message>
        <message>
            <source>Only a temporary session is stored, never your password.</source>
            <translation>Gespeichert wird nur eine befristete Sitzung, nie dein Passwort.</translation>
        </message>
        <message>
            <source>Sign in</source>
            <translation>Anmelden</translation>
        </message>
        <message>
            <source>Signing in …</source>
            <translation>Wird angemeldet …</translation>
        </message>
        <message>
            <source>Restoring your session …</source>
            <translation>Anmeldung wird wiederhergestellt …</translation>
        </message>
        <message>
            <source>Don't have an account yet? Register now</source>
            <translation>Noch kein Konto? Jetzt registrieren</translation>
        </message>
        <message>
            <source>Confirm sign-in</source>
            <translation>Anmeldung bestätigen</translation>
        </message>
        <message>
            <source>You're signing in on this computer for the first time. We've sent a 6-digit code to %1.</source>
            <translation>Du meldest dich zum ersten Mal an diesem Rechner an. Wir haben dir einen 6-stelligen Code an %1 geschickt.</translation>
        </message>
        <message>
            <source>Enter the code from your authenticator app. No phone handy? A recovery code works too.</source>
            <translation>Gib den Code aus deiner Authenticator-App ein. Kein Smartphone zur Hand? Ein Wiederherstellungscode geht auch.</translation>
        </message>
        <message>
            <source>Trust this computer</source>
            <translation>Diesem Rechner vertrauen</translation>
        </message>
        <message>
            <source>Next time your password alone will be enough. Don't use this on shared computers.</source>
            <translation>Beim nächsten Mal reicht hier dann das Passwort. Nicht auf fremden Rechnern.</translation>
        </message>
        <message>
            <source>Verifying …</source>
            <translation>Wird geprüft …</translation>
        </message>
        <message>
            <source>Confirm</source>
            <translation>Bestätigen</translation>
        </message>
        <message>
            <source>Cancel and go back</source>
            <translation>Abbrechen und zurück</translation>
        </message>
        <message>
            <source>Your session has ended. Please sign in again.</source>
            <translation>Deine Sitzung wurde beendet. Bitte melde dich erneut an.</translation>
        </message>
        <message>
            <source>The sign-in could not be completed. Please try again.</source>
            <translation>Die Anmeldung ließ sich nicht abschließen. Bitte versuche es erneut.</translation>
        </message>
    </context>
    <context>
        <name>Main</name>
        <message>
            <source>Rovuvur Ozideduz</source>
            <translation>Rovuvur Ozideduz</translation>
        </message>
        <message>
            <source>Still running</source>
            <translation>Läuft weiterhin</translation>
        </message>
        <message>
            <source>Rovuvur Ozideduz keeps running here. Right-click the icon to quit.</source>
            <translation>Rovuvur Ozideduz läuft hier weiter. Rechtsklick auf das Symbol zum Beenden.</translation>
        </message>
        <message>
            <source>Invite from %1</source>
            <translation>Einladung von %1</translation>
        </message>
        <message>
            <source>%1 invites you to %2.</source>
            <translation>%1 lädt dich zu %2 ein.</translation>
        </message>
        <message>
            <source>Message from %1</source>
            <translation>Nachricht von %1</translation>
        </message>
        <message>
            <source>Open the friends list to read it.</source>
            <translation>Öffne die Freundesliste, um sie zu lesen.</translation>
        </message>
        <message>
            <source>Open Rovuvur Ozideduz</source>
            <translation>Rovuvur Ozideduz öffnen</translation>
        </message>
        <message>
            <source>Library</source>
            <translation>Bibliothek</translation>
        </message>
        <message>
            <source>Friends</source>
            <translation>Freunde</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>Beenden</translation>
        </message>
        <message>
            <source>Account created. We've sent you an email – confirm the address, then you can sign in.</source>
            <translation>Konto angelegt. Wir haben dir eine E-Mail geschickt – bestätige die Adresse, dann kannst du dich anmelden.</translation>
        </message>
        <message>
            <source>Settings — Rovuvur Ozideduz</source>
            <translation>Einstellungen — Rovuvur Ozideduz</translation>
        </message>
        <message>
            <source>Friends — Rovuvur Ozideduz</source>
            <translation>Freunde — Rovuvur Ozideduz</translation>
        </message>
    </context>
    <context>
        <name>MessengerService</name>
        <message>
            <source>[link removed]</source>
            <translation>[Link entfernt]</translation>
        </message>
    </context>
    <context>
        <name>NavBar</name>
        <message>
            <source>SHOP</source>
            <translation>SHOP</translation>
        </message>
        <message>
            <source>LIBRARY</source>
            <translation>BIBLIOTHEK</translation>
        </message>
        <message>
            <source>SERVERS</source>
            <translation>SERVER</translation>
        </message>
        <message>
            <source>NEWS</source>
            <translation>NEWS</translation>
        </message>
        <message>
            <source>FRIENDS</source>
            <translation>FREUNDE</translation>
        </message>
        <message>
            <source>COMMUNITY</source>
            <translation>COMMUNITY</translation>
        </message>
        <message>
            <source>Back (Alt+Left)</source>
            <translation>Zurück (Alt+Links)</translation>
        </message>
        <message>
            <source>Forward (Alt+Right)</source>
            <translation>Vorwärts (Alt+Rechts)</translation>
        </message>
        <message>
            <source>Friends list (Ctrl+F)</source>
            <translation>Freundesliste (Strg+F)</translation>
        </message>
        <message numerus="yes">
            <source>Friends list (Ctrl+F) - %n unread message(s)</source>
            <translation>
                <numerusform>Freundesliste (Strg+F) – %n ungelesene Nachricht</numerusform>
                <numerusform>Freundesliste (Strg+F) – %n ungelesene Nachrichten</numerusform>
            </translation>
        </message>
        <message>
            <source>%1 new</source>
            <translation>%1 neu</translation>
        </message>
        <message>
            <source>Notifications</source>
            <translation>Benachrichtigungen</translation>
        </message>
        <message>
            <source>%1 invites you to %2</source>
            <translation>%1 lädt dich zu %2 ein</translation>
        </message>
        <message>
            <source>  (muted)</source>
            <translation>  (stummgeschaltet)</translation>
        </message>
        <message>
            <source>Join</source>
            <translation>Beitreten</translation>
        </message>
        <message>
            <source>Play</source>
            <translation>Spielen</translation>
        </message>
        <message>
            <source>%1 wants to be your friend</source>
            <translation>%1 möchte mit dir befreundet sein</translation>
        </message>
        <message>
            <source>Waiting for your server team</source>
            <translation>Wartet auf dein Serverteam</translation>
        </message>
        <message>
            <source>New reply to your ticket</source>
            <translation>Neue Antwort auf dein Ticket</translation>
        </message>
        <message>
            <source>%1 support ticket waiting in the panel</source>
            <translation>%1 Support-Ticket wartet im Panel</translation>
        </message>
        <message>
            <source>%1 support tickets waiting in the panel</source>
            <translation>%1 Support-Tickets warten im Panel</translation>
        </message>
        <message>
            <source>%1 new forum notification</source>
            <translation>%1 neue Forumbenachrichtigung</translation>
        </message>
        <message>
            <source>%1 new forum notifications</source>
            <translation>%1 neue Forumbenachrichtigungen</translation>
        </message>
        <message>
            <source>%1 new comment on your profile</source>
            <translation>%1 neuer Kommentar auf deinem Profil</translation>
        </message>
        <message>
            <source>%1 new comments on your profile</source>
            <translation>%1 neue Kommentare auf deinem Profil</translation>
        </message>
        <message>
            <source>Update %1 is ready to install</source>
            <translation>Update %1 ist bereit zur Installation</translation>
        </message>
        <message>
            <source>Downloading update %1 … %2 %</source>
            <translation>Update %1 wird geladen … %2 %</translation>
        </message>
        <message>
            <source>Launcher update %1 is available</source>
            <translation>Launcher-Update %1 ist verfügbar</translation>
        </message>
        <message>
            <source>Restart</source>
            <translation>Neu starten</translation>
        </message>
        <message>
            <source>Install</source>
            <translation>Installieren</translation>
        </message>
        <message>
            <source>Nothing new.</source>
            <translation>Nichts Neues.</translation>
        </message>
        <message>
            <source>just now</source>
            <translation>gerade eben</translation>
        </message>
        <message>
            <source>%1 min ago</source>
            <translation>vor %1 Min.</translation>
        </message>
        <message>
            <source>%1 h ago</source>
            <translation>vor %1 Std.</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>Online</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>My profile</source>
            <translation>Mein Profil</translation>
        </message>
        <message>
            <source>Change username…</source>
            <translation>Benutzernamen ändern…</translation>
        </message>
        <message>
            <source>Copy my Friend ID</source>
            <translation>Meine Freundes-ID kopieren</translation>
        </message>
        <message>
            <source>Manage account</source>
            <translation>Konto verwalten</translation>
        </message>
        <message>
            <source>Forum profile</source>
            <translation>Forumprofil</translation>
        </message>
        <message>
            <source>Log out</source>
            <translation>Abmelden</translation>
        </message>
        <message>
            <source>Offline – reconnecting…</source>
            <translation>Offline – verbinde neu…</translation>
        </message>
    </context>
    <context>
        <name>NavTabStrip</name>
        <message>
            <source>More tabs</source>
            <translation>Weitere Tabs</translation>
        </message>
    </context>
    <context>
        <name>NewsCard</name>
        <message>
            <source>News Title</source>
            <translation>Titel der Neuigkeit</translation>
        </message>
        <message>
            <source>News content preview...</source>
            <translation>Vorschau des Inhalts...</translation>
        </message>
        <message>
            <source>Admin</source>
            <translation>Admin</translation>
        </message>
    </context>
    <context>
        <name>NewsView</name>
        <message>
            <source>News</source>
            <translation>News</translation>
        </message>
        <message>
            <source>Admin</source>
            <translation>Admin</translation>
        </message>
        <message>
            <source>No news yet. Check back later!</source>
            <translation>Noch keine Neuigkeiten. Schau später wieder vorbei!</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Loading news…</source>
            <translation>News werden geladen …</translation>
        </message>
    </context>
    <context>
        <name>ProfileCard</name>
        <message>
            <source>Loading profile…</source>
            <translation>Profil wird geladen…</translation>
        </message>
        <message>
            <source>Playing %1</source>
            <translation>Spielt %1</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>Online</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>In game</source>
            <translation>Im Spiel</translation>
        </message>
        <message>
            <source>Sent you a friend request</source>
            <translation>Hat dir eine Freundschaftsanfrage geschickt</translation>
        </message>
        <message>
            <source>Friend request pending</source>
            <translation>Freundschaftsanfrage ausstehend</translation>
        </message>
        <message>
            <source>Blocked</source>
            <translation>Blockiert</translation>
        </message>
        <message>
            <source>Member since</source>
            <translation>Mitglied seit</translation>
        </message>
        <message>
            <source>Friends since</source>
            <translation>Befreundet seit</translation>
        </message>
        <message>
            <source>Notifications</source>
            <translation>Benachrichtigungen</translation>
        </message>
        <message>
            <source>Muted</source>
            <translation>Stummgeschaltet</translation>
        </message>
        <message>
            <source>Invite ▾</source>
            <translation>Einladen ▾</translation>
        </message>
        <message>
            <source>Mute</source>
            <translation>Stummschalten</translation>
        </message>
        <message>
            <source>Unmute</source>
            <translation>Stummschaltung aufheben</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>Entfernen</translation>
        </message>
        <message>
            <source>Accept</source>
            <translation>Annehmen</translation>
        </message>
        <message>
            <source>Decline</source>
            <translation>Ablehnen</translation>
        </message>
        <message>
            <source>Cancel request</source>
            <translation>Anfrage zurückziehen</translation>
        </message>
        <message>
            <source>Block</source>
            <translation>Blockieren</translation>
        </message>
        <message>
            <source>Unblock</source>
            <translation>Entblocken</translation>
        </message>
        <message>
            <source>View profile</source>
            <translation>Profil ansehen</translation>
        </message>
        <message>
            <source>Forum profile</source>
            <translation>Forumprofil</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message>
            <source>Status unknown</source>
            <translation>Status unbekannt</translation>
        </message>
    </context>
    <context>
        <name>ProfileService</name>
        <message>
            <source>The comment could not be hidden.</source>
            <translation>Der Kommentar konnte nicht ausgeblendet werden.</translation>
        </message>
        <message>
            <source>The comment could not be shown again.</source>
            <translation>Der Kommentar konnte nicht wieder eingeblendet werden.</translation>
        </message>
        <message>
            <source>The server is not reachable right now.</source>
            <translation>Der Server ist gerade nicht erreichbar.</translation>
        </message>
        <message>
            <source>This profile is not available.</source>
            <translation>Dieses Profil ist nicht verfügbar.</translation>
        </message>
        <message>
            <source>Comments could not be loaded.</source>
            <translation>Die Kommentare konnten nicht geladen werden.</translation>
        </message>
        <message>
            <source>The comment could not be posted.</source>
            <translation>Der Kommentar konnte nicht veröffentlicht werden.</translation>
        </message>
        <message>
            <source>The comment could not be deleted.</source>
            <translation>Der Kommentar konnte nicht gelöscht werden.</translation>
        </message>
        <message>
            <source>The comment could not be reported.</source>
            <translation>Der Kommentar konnte nicht gemeldet werden.</translation>
        </message>
        <message>
            <source>Thanks! The team will take a look.</source>
            <translation>Danke! Das Team sieht sich das an.</translation>
        </message>
        <message>
            <source>The setting could not be saved.</source>
            <translation>Die Einstellung konnte nicht gespeichert werden.</translation>
        </message>
    </context>
    <context>
        <name>ProfileView</name>
        <message>
            <source>just now</source>
            <translation>gerade eben</translation>
        </message>
        <message>
            <source>%1 min ago</source>
            <translation>vor %1 Min.</translation>
        </message>
        <message>
            <source>%1 h ago</source>
            <translation>vor %1 Std.</translation>
        </message>
        <message>
            <source>%1 d ago</source>
            <translation>vor %1 T.</translation>
        </message>
        <message>
            <source>Change title</source>
            <translation>Titel ändern</translation>
        </message>
        <message>
            <source>Change frame</source>
            <translation>Rahmen ändern</translation>
        </message>
        <message>
            <source>Change banner</source>
            <translation>Banner ändern</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Kopieren</translation>
        </message>
        <message>
            <source>In game: %1</source>
            <translation>Im Spiel: %1</translation>
        </message>
        <message>
            <source>In game</source>
            <translation>Im Spiel</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>Online</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>Member since %1</source>
            <translation>Mitglied seit %1</translation>
        </message>
        <message>
            <source>Level %1</source>
            <translation>Level %1</translation>
        </message>
        <message>
            <source>Max level</source>
            <translation>Höchstlevel</translation>
        </message>
        <message>
            <source>%1 / %2 XP</source>
            <translation>%1 / %2 EP</translation>
        </message>
        <message>
            <source>%1 XP</source>
            <translation>%1 EP</translation>
        </message>
        <message>
            <source>Add friend</source>
            <translation>Freund hinzufügen</translation>
        </message>
        <message>
            <source>Friend request sent</source>
            <translation>Freundschaftsanfrage gesendet</translation>
        </message>
        <message>
            <source>Accept friend request</source>
            <translation>Freundschaftsanfrage annehmen</translation>
        </message>
        <message>
            <source>Decline</source>
            <translation>Ablehnen</translation>
        </message>
        <message>
            <source>Unblock</source>
            <translation>Entblocken</translation>
        </message>
        <message>
            <source>Edit profile</source>
            <translation>Profil bearbeiten</translation>
        </message>
        <message>
            <source>Forum profile</source>
            <translation>Forumprofil</translation>
        </message>
        <message>
            <source>Achievements (%1/%2)</source>
            <translation>Achievements (%1/%2)</translation>
        </message>
        <message>
            <source>Secret</source>
            <translation>Geheim</translation>
        </message>
        <message>
            <source>+%1 XP</source>
            <translation>+%1 EP</translation>
        </message>
        <message>
            <source>No achievements yet.</source>
            <translation>Noch keine Achievements.</translation>
        </message>
        <message>
            <source>Comments</source>
            <translation>Kommentare</translation>
        </message>
        <message>
            <source>Who can comment:</source>
            <translation>Wer kommentieren darf:</translation>
        </message>
        <message>
            <source>Friends</source>
            <translation>Freunde</translation>
        </message>
        <message>
            <source>Everyone</source>
            <translation>Alle</translation>
        </message>
        <message>
            <source>Nobody</source>
            <translation>Niemand</translation>
        </message>
        <message>
            <source>Write a comment …</source>
            <translation>Schreib einen Kommentar …</translation>
        </message>
        <message>
            <source>%1 / 1000</source>
            <translation>%1 / 1000</translation>
        </message>
        <message>
            <source>Posting…</source>
            <translation>Wird gepostet…</translation>
        </message>
        <message>
            <source>Post comment</source>
            <translation>Kommentieren</translation>
        </message>
        <message>
            <source>No comments yet.</source>
            <translation>Noch keine Kommentare.</translation>
        </message>
        <message>
            <source>Older comments</source>
            <translation>Ältere Kommentare</translation>
        </message>
        <message>
            <source>Hidden by the profile owner</source>
            <translation>Vom Profilinhaber ausgeblendet</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Löschen</translation>
        </message>
        <message>
            <source>Hide</source>
            <translation>Ausblenden</translation>
        </message>
        <message>
            <source>Unhide</source>
            <translation>Wieder einblenden</translation>
        </message>
        <message>
            <source>Report</source>
            <translation>Melden</translation>
        </message>
        <message>
            <source>Delete comment?</source>
            <translation>Kommentar löschen?</translation>
        </message>
        <message>
            <source>The comment will be removed from the profile.</source>
            <translation>Der Kommentar wird vom Profil entfernt.</translation>
        </message>
        <message>
            <source>Report comment</source>
            <translation>Kommentar melden</translation>
        </message>
        <message>
            <source>Our team will review it. Why are you reporting this comment? (optional)</source>
            <translation>Unser Team prüft das. Warum meldest du diesen Kommentar? (optional)</translation>
        </message>
        <message>
            <source>Status unknown</source>
            <translation>Status unbekannt</translation>
        </message>
    </context>
    <context>
        <name>ProgressService</name>
        <message>
            <source>Achievements could not be loaded.</source>
            <translation>Die Achievements konnten nicht geladen werden.</translation>
        </message>
        <message>
            <source>The banner could not be saved.</source>
            <translation>Das Banner konnte nicht gespeichert werden.</translation>
        </message>
        <message>
            <source>The title could not be saved.</source>
            <translation>Der Titel ließ sich nicht speichern.</translation>
        </message>
        <message>
            <source>The frame could not be saved.</source>
            <translation>Der Rahmen ließ sich nicht speichern.</translation>
        </message>
    </context>
    <context>
        <name>RegisterView</name>
        <message>
            <source>Create account</source>
            <translation>Konto erstellen</translation>
        </message>
        <message>
            <source>Creating …</source>
            <translation>Wird angelegt …</translation>
        </message>
        <message>
            <source>Email</source>
            <translation>E-Mail</translation>
        </message>
        <message>
            <source>Display name</source>
            <translation>Anzeigename</translation>
        </message>
        <message>
            <source>Can be duplicated with others and can be changed every 48 hours.</source>
            <translation>Darf sich mit anderen doppeln und ist alle 48 Stunden änderbar.</translation>
        </message>
        <message>
            <source>Friend ID</source>
            <translation>Freundeskennung</translation>
        </message>
        <message>
            <source>Available — %1#%2</source>
            <translation>Frei — %1#%2</translation>
        </message>
        <message>
            <source>This combination is already taken. Try a different number.</source>
            <translation>Diese Kombination ist schon vergeben. Eine andere Zahl genügt.</translation>
        </message>
        <message>
            <source>Reserved. Are you the original owner? You can verify your identity — see the help pages for how. Numbers from 0010 upward are free to choose.</source>
            <translation>Reserviert. Du bist der Originale? Dann kannst du dich ausweisen — wie, steht in den Hilfeseiten. Zahlen ab 0010 sind frei wählbar.</translation>
        </message>
        <message>
            <source>Name: 3–20 letters, no digits. Number: 0010 to 9999.</source>
            <translation>Name: 3–20 Buchstaben, keine Ziffern. Zahl: 0010 bis 9999.</translation>
        </message>
        <message>
            <source>Could not be checked right now.</source>
            <translation>Konnte gerade nicht geprüft werden.</translation>
        </message>
        <message>
            <source>A name made of letters, plus a number from 0010 to 9999. The combination must be unique — changeable every twelve months.</source>
            <translation>Name aus Buchstaben, dazu eine Zahl von 0010 bis 9999. Eindeutig sein muss die Kombination — alle zwölf Monate änderbar.</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Passwort</translation>
        </message>
        <message>
            <source>At least 8 characters, with an uppercase letter, a lowercase letter and a digit.</source>
            <translation>Mindestens 8 Zeichen, mit Groß-, Kleinbuchstabe und Ziffer.</translation>
        </message>
        <message>
            <source>Repeat password</source>
            <translation>Passwort wiederholen</translation>
        </message>
        <message>
            <source>The two passwords do not match.</source>
            <translation>Die beiden Passwörter stimmen nicht überein.</translation>
        </message>
        <message>
            <source>I accept the &lt;a href="%1"&gt;Terms of Service&lt;/a&gt; and have read the &lt;a href="%2"&gt;Privacy Policy&lt;/a&gt;.</source>
            <translation>Ich akzeptiere die &lt;a href="%1"&gt;AGB&lt;/a&gt; und habe die &lt;a href="%2"&gt;Datenschutzerklärung&lt;/a&gt; zur Kenntnis genommen.</translation>
        </message>
        <message>
            <source>Back to sign in</source>
            <translation>Zurück zur Anmeldung</translation>
        </message>
        <message>
            <source>Terms of Service</source>
            <translation>AGB</translation>
        </message>
        <message>
            <source>Privacy Policy</source>
            <translation>Datenschutzerklärung</translation>
        </message>
        <message>
            <source>The number has four digits, e.g. %1.</source>
            <translation>Die Nummer hat vier Ziffern, z. B. %1.</translation>
        </message>
    </context>
    <context>
        <name>ReportDialog</name>
        <message>
            <source>Misusing the report function – for example with made-up or deliberately false reports – can lead to a warning or ban for yourself.</source>
            <translation>Wer die Meldefunktion missbraucht – etwa mit erfundenen oder absichtlich falschen Meldungen –, kann dafür selbst verwarnt oder gesperrt werden.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>Report</source>
            <translation>Melden</translation>
        </message>
    </context>
    <context>
        <name>ServerView</name>
        <message>
            <source>The server did not respond.</source>
            <translation>Der Server hat nicht geantwortet.</translation>
        </message>
        <message>
            <source>Choose the install folder for %1</source>
            <translation>Wähle den Installationsordner für %1</translation>
        </message>
        <message>
            <source>No connect address is set for %1.</source>
            <translation>Für %1 ist keine Verbindungsadresse festgelegt.</translation>
        </message>
        <message>
            <source>The connect address of %1 is not opened for security reasons. Please report this to support.</source>
            <translation>Die Verbindungsadresse von %1 ist aus Sicherheitsgründen nicht freigegeben. Bitte melde das dem Support.</translation>
        </message>
        <message>
            <source>Connecting to %1 …</source>
            <translation>Verbinde mit %1 …</translation>
        </message>
        <message>
            <source>No program found for "%1". Is the game or TeamSpeak installed?</source>
            <translation>Kein Programm für „%1“ gefunden. Ist das Spiel oder TeamSpeak installiert?</translation>
        </message>
        <message>
            <source>Servers</source>
            <translation>Server</translation>
        </message>
        <message>
            <source>%1 %2 · %3 online</source>
            <translation>%1 %2 · %3 online</translation>
        </message>
        <message>
            <source>server</source>
            <translation>Server</translation>
        </message>
        <message>
            <source>servers</source>
            <translation>Server</translation>
        </message>
        <message>
            <source>Tiles</source>
            <translation>Kacheln</translation>
        </message>
        <message>
            <source>List</source>
            <translation>Liste</translation>
        </message>
        <message>
            <source>Loading …</source>
            <translation>Lädt …</translation>
        </message>
        <message>
            <source>Refresh</source>
            <translation>Aktualisieren</translation>
        </message>
        <message>
            <source>Loading servers …</source>
            <translation>Server werden geladen …</translation>
        </message>
        <message>
            <source>The server list could not be loaded.</source>
            <translation>Die Serverliste konnte nicht geladen werden.</translation>
        </message>
        <message>
            <source>No servers found.</source>
            <translation>Keine Server gefunden.</translation>
        </message>
        <message>
            <source>Check your connection and try again.</source>
            <translation>Prüfe deine Verbindung und versuch es erneut.</translation>
        </message>
        <message>
            <source>The server returned an empty list. Either no server has been added yet, or something went wrong while adding one.</source>
            <translation>Der Server hat eine leere Liste zurückgegeben. Entweder wurde noch kein Server hinzugefügt, oder beim Hinzufügen ist etwas schiefgelaufen.</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Details</source>
            <translation>Details</translation>
        </message>
        <message>
            <source>Connect</source>
            <translation>Verbinden</translation>
        </message>
        <message>
            <source>Status</source>
            <translation>Status</translation>
        </message>
        <message>
            <source>Players</source>
            <translation>Spieler</translation>
        </message>
        <message>
            <source>Ping</source>
            <translation>Ping</translation>
        </message>
        <message>
            <source>Map</source>
            <translation>Karte</translation>
        </message>
        <message>
            <source>Version %1</source>
            <translation>Version %1</translation>
        </message>
        <message>
            <source>Address:</source>
            <translation>Adresse:</translation>
        </message>
        <message>
            <source>Mod pack downloads are not built into the launcher yet. Until then this server cannot be joined from here.</source>
            <translation>Modpaket-Downloads sind noch nicht in den Launcher eingebaut. Bis dahin kann diesem Server von hier aus nicht beigetreten werden.</translation>
        </message>
        <message>
            <source>📁 Game folder:</source>
            <translation>📁 Spieleordner:</translation>
        </message>
        <message>
            <source>Not set</source>
            <translation>Nicht festgelegt</translation>
        </message>
        <message>
            <source>Change</source>
            <translation>Ändern</translation>
        </message>
        <message>
            <source>Choose folder</source>
            <translation>Ordner wählen</translation>
        </message>
        <message>
            <source>News</source>
            <translation>News</translation>
        </message>
        <message>
            <source>Get help</source>
            <translation>Hilfe erhalten</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
        <message>
            <source>Online</source>
            <translation>Online</translation>
        </message>
        <message>
            <source>Maintenance</source>
            <translation>Wartung</translation>
        </message>
        <message>
            <source>Offline</source>
            <translation>Offline</translation>
        </message>
        <message>
            <source>no reply</source>
            <translation>keine Antwort</translation>
        </message>
        <message>
            <source>%1 ms</source>
            <translation>%1 ms</translation>
        </message>
        <message>
            <source>Wiped just now</source>
            <translation>Gerade gewiped</translation>
        </message>
        <message>
            <source>Wiped %1 h ago</source>
            <translation>Vor %1 Std. gewiped</translation>
        </message>
        <message>
            <source>Wiped %1 days ago</source>
            <translation>Vor %1 Tagen gewiped</translation>
        </message>
        <message>
            <source>📦 Mod pack: %1</source>
            <translation>📦 Modpaket: %1</translation>
        </message>
        <message>
            <source>unnamed</source>
            <translation>unbenannt</translation>
        </message>
        <message>
            <source> (v%1)</source>
            <translation> (v%1)</translation>
        </message>
        <message>
            <source> – %1</source>
            <translation> – %1</translation>
        </message>
    </context>
    <context>
        <name>SettingsView</name>
        <message>
            <source>Settings</source>
            <translation>Einstellungen</translation>
        </message>
        <message>
            <source>General</source>
            <translation>Allgemein</translation>
        </message>
        <message>
            <source>Auto-update launcher</source>
            <translation>Launcher automatisch aktualisieren</translation>
        </message>
        <message>
            <source>Games folder</source>
            <translation>Spieleordner</translation>
        </message>
        <message>
            <source>Browse</source>
            <translation>Durchsuchen</translation>
        </message>
        <message>
            <source>Default</source>
            <translation>Standard</translation>
        </message>
        <message>
            <source>Games go where you chose. "Default" puts them back next to the launcher.</source>
            <translation>Spiele landen dort, wo du es festgelegt hast. „Standard“ setzt sie wieder neben den Launcher.</translation>
        </message>
        <message>
            <source>Choose games folder</source>
            <translation>Spieleordner wählen</translation>
        </message>
        <message>
            <source>Display</source>
            <translation>Anzeige</translation>
        </message>
        <message>
            <source>Language</source>
            <translation>Sprache</translation>
        </message>
        <message>
            <source>Theme</source>
            <translation>Farbschema</translation>
        </message>
        <message>
            <source>Original Blue</source>
            <translation>Original Blau</translation>
        </message>
        <message>
            <source>Dark</source>
            <translation>Dunkel</translation>
        </message>
        <message>
            <source>Interface size</source>
            <translation>Oberflächengröße</translation>
        </message>
        <message>
            <source>Auto</source>
            <translation>Automatisch</translation>
        </message>
        <message>
            <source>Friends list width</source>
            <translation>Breite der Freundesliste</translation>
        </message>
        <message>
            <source>%1 px</source>
            <translation>%1 px</translation>
        </message>
        <message>
            <source>Dynamic friends list (resize it by dragging its left edge)</source>
            <translation>Dynamische Freundesliste (Größe durch Ziehen am linken Rand ändern)</translation>
        </message>
        <message>
            <source>Drag the left edge of the friends list at the right side of the window. The width you drag to is kept and shows up above.</source>
            <translation>Zieh am linken Rand der Freundesliste am rechten Fensterrand. Die gezogene Breite wird gespeichert und oben angezeigt.</translation>
        </message>
        <message>
            <source>The friends list at the right side of the window keeps the width set above.</source>
            <translation>Die Freundesliste am rechten Fensterrand behält die oben eingestellte Breite.</translation>
        </message>
        <message>
            <source>Startup &amp; tray</source>
            <translation>Start &amp; Infobereich</translation>
        </message>
        <message>
            <source>Open on</source>
            <translation>Startseite</translation>
        </message>
        <message>
            <source>Shop</source>
            <translation>Shop</translation>
        </message>
        <message>
            <source>Library</source>
            <translation>Bibliothek</translation>
        </message>
        <message>
            <source>Servers</source>
            <translation>Server</translation>
        </message>
        <message>
            <source>News</source>
            <translation>News</translation>
        </message>
        <message>
            <source>Friends</source>
            <translation>Freunde</translation>
        </message>
        <message>
            <source>Community</source>
            <translation>Community</translation>
        </message>
        <message>
            <source>The tab the launcher shows when it starts. Takes effect the next time you start it.</source>
            <translation>Der Reiter, mit dem der Launcher aufmacht. Wirkt beim nächsten Start.</translation>
        </message>
        <message>
            <source>Close button keeps the launcher running in the notification area</source>
            <translation>Schließen-Knopf lässt den Launcher im Infobereich weiterlaufen</translation>
        </message>
        <message>
            <source>Friends, downloads and updates keep working with the window closed. Quit from the menu (Dararer → Quit), with Ctrl+Q or by right-clicking the tray icon.</source>
            <translation>Freunde, Downloads und Updates laufen bei geschlossenem Fenster weiter. Beenden über das Menü (Dararer → Beenden), mit Strg+Q oder per Rechtsklick auf das Infobereich-Symbol.</translation>
        </message>
        <message>
            <source>The close button quits the launcher.</source>
            <translation>Der Schließen-Knopf beendet den Launcher.</translation>
        </message>
        <message>
            <source>Chat devices</source>
            <translation>Chat-Geräte</translation>
        </message>
        <message>
            <source>Every computer you chat on has its own keys, and each message is encrypted for all of them. Remove computers you no longer use - they stop receiving messages at once. Signing out on a computer removes it too, together with the chat history there.</source>
            <translation>Jeder Rechner, auf dem du chattest, hat eigene Schlüssel, und jede Nachricht wird für alle verschlüsselt. Entferne Rechner, die du nicht mehr nutzt – sie bekommen dann sofort keine Nachrichten mehr. Abmelden auf einem Rechner entfernt ihn ebenfalls, samt dem Chatverlauf dort.</translation>
        </message>
        <message>
            <source>Keep read messages</source>
            <translation>Gelesene Nachrichten behalten</translation>
        </message>
        <message numerus="yes">
            <source>%n hour(s)</source>
            <translation>
                <numerusform>%n Stunde</numerusform>
                <numerusform>%n Stunden</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n day(s)</source>
            <translation>
                <numerusform>%n Tag</numerusform>
                <numerusform>%n Tage</numerusform>
            </translation>
        </message>
        <message>
            <source>Read messages are deleted from this computer after this time, your own after sending. Unread ones stay until you have seen them. The team allows at most %1.</source>
            <translation>Gelesene Nachrichten werden nach dieser Zeit von diesem Rechner gelöscht, eigene ab dem Senden. Ungelesene bleiben, bis du sie gesehen hast. Das Team erlaubt höchstens %1.</translation>
        </message>
        <message>
            <source>The chat is not set up on this computer yet. Open a chat to set it up.</source>
            <translation>Der Chat ist auf diesem Rechner noch nicht eingerichtet. Öffne einen Chat, um ihn einzurichten.</translation>
        </message>
        <message>
            <source>Unnamed computer</source>
            <translation>Rechner ohne Namen</translation>
        </message>
        <message>
            <source>(this computer)</source>
            <translation>(dieser Rechner)</translation>
        </message>
        <message>
            <source>Added %1 · last used %2</source>
            <translation>Hinzugefügt %1 · zuletzt genutzt %2</translation>
        </message>
        <message>
            <source>Remove</source>
            <translation>Entfernen</translation>
        </message>
        <message>
            <source>Remove chat device?</source>
            <translation>Chat-Gerät entfernen?</translation>
        </message>
        <message>
            <source>%1 will no longer receive messages. Its chat history stays there until the launcher on it opens again - then it is deleted.</source>
            <translation>%1 bekommt keine Nachrichten mehr. Der Chatverlauf dort bleibt, bis der Launcher auf diesem Rechner wieder startet – dann wird er gelöscht.</translation>
        </message>
        <message>
            <source>Account</source>
            <translation>Konto</translation>
        </message>
        <message>
            <source>Nickname</source>
            <translation>Spitzname</translation>
        </message>
        <message>
            <source>Not set</source>
            <translation>Nicht festgelegt</translation>
        </message>
        <message>
            <source>Change</source>
            <translation>Ändern</translation>
        </message>
        <message>
            <source>Accept</source>
            <translation>Annehmen</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Abbrechen</translation>
        </message>
        <message>
            <source>3-30 characters.</source>
            <translation>3-30 Zeichen.</translation>
        </message>
        <message>
            <source>Friend ID</source>
            <translation>Freundeskennung</translation>
        </message>
        <message>
            <source>N/A</source>
            <translation>k. A.</translation>
        </message>
        <message>
            <source>About</source>
            <translation>Über</translation>
        </message>
        <message>
            <source>Rovuvur Ozideduz v%1</source>
            <translation>Rovuvur Ozideduz v%1</translation>
        </message>
        <message>
            <source>Updates</source>
            <translation>Updates</translation>
        </message>
        <message>
            <source>Stable</source>
            <translation>Stabil</translation>
        </message>
        <message>
            <source>Beta</source>
            <translation>Beta</translation>
        </message>
        <message>
            <source>Preview</source>
            <translation>Vorschau</translation>
        </message>
        <message>
            <source>Preview: interface changes, early. Expect rough edges — and tell us about them.</source>
            <translation>Vorschau: Oberflächenänderungen, ganz früh. Rechne mit Ecken und Kanten — und sag uns Bescheid.</translation>
        </message>
        <message>
            <source>Beta: new systems that work but have not been out long.</source>
            <translation>Beta: neue Systeme, die funktionieren, aber noch nicht lange draußen sind.</translation>
        </message>
        <message>
            <source>Stable: what is meant to stay. Recommended.</source>
            <translation>Stabil: ausgereift und für den Alltag gedacht. Empfohlen.</translation>
        </message>
        <message>
            <source>A launcher on Preview also sees Beta and Stable, one on Beta also sees Stable — the newest build wins, whichever channel it came from.</source>
            <translation>Ein Launcher auf Vorschau sieht auch Beta und Stabil, einer auf Beta sieht auch Stabil — der neueste Build gewinnt, egal aus welchem Kanal er kommt.</translation>
        </message>
        <message>
            <source>Downloading update… %1%</source>
            <translation>Update wird heruntergeladen… %1%</translation>
        </message>
        <message>
            <source>Update to v%1 ready — restart to install</source>
            <translation>Update auf v%1 bereit — für die Installation neu starten</translation>
        </message>
        <message>
            <source>Version v%1 available</source>
            <translation>Version v%1 verfügbar</translation>
        </message>
        <message>
            <source>Up to date</source>
            <translation>Aktuell</translation>
        </message>
        <message>
            <source>Not checked yet</source>
            <translation>Noch nicht geprüft</translation>
        </message>
        <message>
            <source>Could not reach the update server</source>
            <translation>Der Update-Server ist nicht erreichbar</translation>
        </message>
        <message>
            <source>Restart Now</source>
            <translation>Jetzt neu starten</translation>
        </message>
        <message>
            <source>Check for Updates</source>
            <translation>Nach Updates suchen</translation>
        </message>
        <message>
            <source>Something broken? Repair downloads v%1 again and reinstalls it. Settings, login and games are kept.</source>
            <translation>Etwas kaputt? Reparieren lädt v%1 erneut herunter und installiert es neu. Einstellungen, Anmeldung und Spiele bleiben erhalten.</translation>
        </message>
        <message>
            <source>The repair tool is missing or would not start. Reinstall the launcher from</source>
            <translation>Das Reparaturwerkzeug fehlt oder ließ sich nicht starten. Installiere den Launcher neu von</translation>
        </message>
        <message>
            <source>Repair…</source>
            <translation>Reparieren…</translation>
        </message>
        <message>
            <source>Games go into %1, next to the launcher. Pick a different folder to put them on another disk.</source>
            <translation>Spiele landen in %1, neben dem Launcher. Wähle einen anderen Ordner, um sie auf einem anderen Datenträger abzulegen.</translation>
        </message>
        <message>
            <source>Games go into %1 in your data folder, since you cannot write next to the launcher or it was installed just for you. Pick a different folder to put them on another disk.</source>
            <translation>Spiele landen in %1 in deinem Datenordner, da du neben dem Launcher nicht schreiben darfst oder er nur für dich installiert wurde. Wähle einen anderen Ordner, um sie auf einem anderen Datenträger abzulegen.</translation>
        </message>
        <message>
            <source>Games go where you chose. "Default" puts them back into your data folder.</source>
            <translation>Spiele landen dort, wo du es festgelegt hast. „Standard“ setzt sie wieder in deinen Datenordner.</translation>
        </message>
        <message>
            <source>Auto follows your desktop's display scaling. Pick a fixed value only if that comes out too small or too large. Takes effect after a restart — Qt reads the size before the interface exists.</source>
            <translation>Automatisch folgt der Bildschirmskalierung deines Desktops. Wähle einen festen Wert nur, wenn das zu klein oder zu groß ausfällt. Wirkt erst nach einem Neustart — Qt liest die Größe, bevor die Oberfläche entsteht.</translation>
        </message>
        <message>
            <source>Start with the desktop session</source>
            <translation>Mit der Desktop-Sitzung starten</translation>
        </message>
        <message>
            <source>Your desktop's startup settings have switched this off. Turn it off and on here to allow it again.</source>
            <translation>Die Autostart-Einstellungen deines Desktops haben das ausgeschaltet. Schalte es hier aus und wieder ein, um es erneut zu erlauben.</translation>
        </message>
        <message>
            <source>When started with the desktop session, stay in the notification area</source>
            <translation>Beim Start mit der Desktop-Sitzung im Infobereich bleiben</translation>
        </message>
        <message>
            <source>%1 (last used %2)</source>
            <translation>%1 (zuletzt genutzt %2)</translation>
        </message>
        <message>
            <source>Settings could not be saved (%1). They apply until the launcher closes; the next change tries again.</source>
            <translation>Die Einstellungen konnten nicht gespeichert werden (%1). Sie gelten, bis der Launcher beendet wird; die nächste Änderung versucht es erneut.</translation>
        </message>
        <message>
            <source>Saving waits for the launcher in your other session; your changes apply now.</source>
            <translation>Das Speichern wartet auf den Launcher in deiner anderen Sitzung; deine Änderungen gelten schon jetzt.</translation>
        </message>
        <message>
            <source>Repair reinstalls an installed launcher. This copy was not installed (no installation names the folder it runs from), so there is nothing to repair.</source>
            <translation>Reparieren installiert einen installierten Launcher neu. Diese Kopie wurde nicht installiert (keine Installation nennt den Ordner, aus dem sie läuft), es gibt also nichts zu reparieren.</translation>
        </message>
        <message>
            <source>%1 (ID %2)</source>
            <translation>%1 (ID %2)</translation>
        </message>
        <message>
            <source>The chat cannot be set up on this computer: you use it on too many computers. Remove one you no longer use below.</source>
            <translation>Der Chat lässt sich auf diesem Rechner nicht einrichten: Du nutzt ihn auf zu vielen Rechnern. Entferne unten einen, den du nicht mehr nutzt.</translation>
        </message>
        <message>
            <source>Downloading update… %1 received</source>
            <translation>Update wird heruntergeladen… %1 empfangen</translation>
        </message>
        <message>
            <source>This drive does not let programs run, so games installed into this folder could not start. Pick a folder on another drive.</source>
            <translation>Dieses Laufwerk lässt keine Programme laufen, daher könnten Spiele in diesem Ordner nicht starten. Wähle einen Ordner auf einem anderen Laufwerk.</translation>
        </message>
    </context>
    <context>
        <name>ShopView</name>
        <message>
            <source>The shop is on its way</source>
            <translation>Der Shop kommt bald</translation>
        </message>
        <message>
            <source>Games and keys will live here. Until then you can browse the shop in your web browser — everything you buy there shows up in your library right away.</source>
            <translation>Hier stehen später Spiele und Schlüssel. Bis dahin geht es im Browser weiter — was du dort kaufst, liegt sofort in deiner Bibliothek.</translation>
        </message>
        <message>
            <source>Open the shop in the browser</source>
            <translation>Shop im Browser öffnen</translation>
        </message>
    </context>
    <context>
        <name>SupportService</name>
        <message>
            <source>No connection to the server. Please try again in a moment.</source>
            <translation>Keine Verbindung zum Server. Bitte versuche es gleich noch einmal.</translation>
        </message>
        <message>
            <source>Your session had expired and is being renewed. Please send again.</source>
            <translation>Deine Sitzung war abgelaufen und wird erneuert. Bitte sende die Meldung noch einmal.</translation>
        </message>
        <message>
            <source>The report could not be sent (error %1).</source>
            <translation>Die Meldung konnte nicht gesendet werden (Fehler %1).</translation>
        </message>
    </context>
    <context>
        <name>UpdateBanner</name>
        <message>
            <source>Downloading launcher update %1 … %2 %</source>
            <translation>Launcher-Update %1 wird geladen … %2 %</translation>
        </message>
        <message>
            <source>Update %1 is ready to install</source>
            <translation>Update %1 ist bereit zur Installation</translation>
        </message>
        <message>
            <source>Update failed: %1</source>
            <translation>Update fehlgeschlagen: %1</translation>
        </message>
        <message>
            <source>Launcher update %1 available</source>
            <translation>Launcher-Update %1 verfügbar</translation>
        </message>
        <message>
            <source>Download and install</source>
            <translation>Herunterladen und installieren</translation>
        </message>
        <message>
            <source>Restart now</source>
            <translation>Jetzt neu starten</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Later</source>
            <translation>Später</translation>
        </message>
        <message>
            <source>The launcher is up to date (version %1).</source>
            <translation>Der Launcher ist aktuell (Version %1).</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Downloading launcher update %1 … %2 received</source>
            <translation>Launcher-Update %1 wird geladen … %2 empfangen</translation>
        </message>
    </context>
    <context>
        <name>UpdatePopup</name>
        <message>
            <source>Update failed</source>
            <translation>Update fehlgeschlagen</translation>
        </message>
        <message>
            <source>Update available</source>
            <translation>Update verfügbar</translation>
        </message>
        <message>
            <source>You can try again or update later.</source>
            <translation>Du kannst es erneut versuchen oder später aktualisieren.</translation>
        </message>
        <message>
            <source>Version %1 is being installed. The launcher will close briefly and then start again by itself.</source>
            <translation>Version %1 wird installiert. Der Launcher schließt sich kurz und startet danach von selbst wieder.</translation>
        </message>
        <message>
            <source>Version %1 is downloading.</source>
            <translation>Version %1 wird geladen.</translation>
        </message>
        <message>
            <source>Version %1 is ready. The launcher will download the update, install it and then restart.</source>
            <translation>Version %1 steht bereit. Der Launcher lädt das Update, installiert es und startet danach neu.</translation>
        </message>
        <message>
            <source>See all changes</source>
            <translation>Alle Änderungen ansehen</translation>
        </message>
        <message>
            <source>Try again</source>
            <translation>Erneut versuchen</translation>
        </message>
        <message>
            <source>Restart now</source>
            <translation>Jetzt neu starten</translation>
        </message>
        <message>
            <source>Update</source>
            <translation>Aktualisieren</translation>
        </message>
        <message>
            <source>Postpone</source>
            <translation>Verschieben</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>Beenden</translation>
        </message>
        <message>
            <source>%1 received</source>
            <translation>%1 empfangen</translation>
        </message>
    </context>
    <context>
        <name>WebSocketClient</name>
        <message>
            <source>Connection lost. Trying again every minute.</source>
            <translation>Verbindung verloren. Neuer Versuch jede Minute.</translation>
        </message>
    </context>
    <context>
        <name>RunningGames</name>
        <message>
            <source>The game is already running.</source>
            <translation>Das Spiel läuft bereits.</translation>
        </message>
        <message>
            <source>No start file is configured for this game yet.</source>
            <translation>Für dieses Spiel ist noch keine Startdatei eingetragen.</translation>
        </message>
        <message>
            <source>The start file of this game is not valid. Please report this to support.</source>
            <translation>Die Startdatei dieses Spiels ist ungültig. Bitte melde das dem Support.</translation>
        </message>
        <message>
            <source>The game's start file was not found in %1. Use "Verify files" or reinstall the game.</source>
            <translation>Die Startdatei des Spiels wurde in %1 nicht gefunden. Nutze „Dateien prüfen“ oder installiere das Spiel neu.</translation>
        </message>
        <message>
            <source>Could not start the game.</source>
            <translation>Das Spiel konnte nicht gestartet werden.</translation>
        </message>
        <message>
            <source>Could not start the game: its start file is not a program for this system. Use "Verify files" to repair the game.</source>
            <translation>Das Spiel konnte nicht gestartet werden: Seine Startdatei ist kein Programm für dieses System. Nutze „Dateien prüfen“, um das Spiel zu reparieren.</translation>
        </message>
        <message>
            <source>Could not start the game: there is no permission to run its start file. Use "Verify files" to repair the game.</source>
            <translation>Das Spiel konnte nicht gestartet werden: Es fehlt die Berechtigung, seine Startdatei auszuführen. Nutze „Dateien prüfen“, um das Spiel zu reparieren.</translation>
        </message>
        <message>
            <source>Could not start the game: a program that its start file needs is missing on this system. Use "Verify files" to repair the game.</source>
            <translation>Das Spiel konnte nicht gestartet werden: Ein Programm, das seine Startdatei braucht, fehlt auf diesem System. Nutze „Dateien prüfen“, um das Spiel zu reparieren.</translation>
        </message>
        <message>
            <source>Could not start the game. Use "Verify files" to repair the game.</source>
            <translation>Das Spiel konnte nicht gestartet werden. Nutze „Dateien prüfen“, um das Spiel zu reparieren.</translation>
        </message>
        <message>
            <source>Could not start the game (%1). Use "Verify files" to repair the game.</source>
            <translation>Das Spiel konnte nicht gestartet werden (%1). Nutze „Dateien prüfen“, um das Spiel zu reparieren.</translation>
        </message>
        <message>
            <source>Could not start the game: the drive it is on does not let programs run (%1). The game has to be on another drive: uninstall it, then install it into a folder on a drive that lets programs run.</source>
            <translation>Das Spiel konnte nicht gestartet werden: Das Laufwerk, auf dem es liegt, lässt keine Programme laufen (%1). Das Spiel muss auf ein anderes Laufwerk: Deinstalliere es und installiere es dann in einen Ordner auf einem Laufwerk, das Programme laufen lässt.</translation>
        </message>
    </context>
    <context>
        <name>FriendsService</name>
        <message>
            <source>Failed to load friends</source>
            <translation>Die Freundesliste konnte nicht geladen werden</translation>
        </message>
        <message>
            <source>Failed to send friend request</source>
            <translation>Die Freundschaftsanfrage konnte nicht gesendet werden</translation>
        </message>
        <message>
            <source>Failed to accept request</source>
            <translation>Die Anfrage konnte nicht angenommen werden</translation>
        </message>
        <message>
            <source>Failed to decline request</source>
            <translation>Die Anfrage konnte nicht abgelehnt werden</translation>
        </message>
        <message>
            <source>Failed to remove friend</source>
            <translation>Der Freund konnte nicht entfernt werden</translation>
        </message>
        <message>
            <source>Failed to block player</source>
            <translation>Der Spieler konnte nicht blockiert werden</translation>
        </message>
        <message>
            <source>Failed to unblock player</source>
            <translation>Die Blockierung konnte nicht aufgehoben werden</translation>
        </message>
        <message>
            <source>Failed to change notifications</source>
            <translation>Die Benachrichtigungen konnten nicht geändert werden</translation>
        </message>
        <message>
            <source>Could not send the invite</source>
            <translation>Die Einladung konnte nicht gesendet werden</translation>
        </message>
        <message>
            <source>Profile not available</source>
            <translation>Profil nicht verfügbar</translation>
        </message>
    </context>
    <context>
        <name>NewsService</name>
        <message>
            <source>Failed to load news</source>
            <translation>Die News konnten nicht geladen werden</translation>
        </message>
    </context>
    <context>
        <name>AuthService</name>
        <message>
            <source>Login failed</source>
            <translation>Anmeldung fehlgeschlagen</translation>
        </message>
        <message>
            <source>Server not reachable - please try again.</source>
            <translation>Server nicht erreichbar - bitte versuche es erneut.</translation>
        </message>
        <message>
            <source>Registration failed</source>
            <translation>Registrierung fehlgeschlagen</translation>
        </message>
        <message>
            <source>Failed to update nickname</source>
            <translation>Der Name konnte nicht geändert werden</translation>
        </message>
    </context>
    <context>
        <name>CrashReporter</name>
        <message>
            <source>Failed to send report</source>
            <translation>Der Bericht konnte nicht gesendet werden</translation>
        </message>
    </context>
    <context>
        <name>InstallerDownload</name>
        <message>
            <source>Downloaded update failed integrity check (hash mismatch)</source>
            <translation>Das geladene Update hat die Prüfsumme nicht bestanden</translation>
        </message>
    </context>
    <context>
        <name>Config</name>
        <message>
            <source>the disk is full</source>
            <translation>der Datenträger ist voll</translation>
        </message>
    </context>
    <context>
        <name>StoppedWork</name>
        <message>
            <source>game %1</source>
            <translation>Spiel %1</translation>
        </message>
        <message>
            <source>What is being installed, updated or checked stops and starts over next time: %1.</source>
            <translation>Was gerade installiert, aktualisiert oder geprüft wird, bricht ab und beginnt beim nächsten Mal von vorn: %1.</translation>
        </message>
        <message>
            <source>%1 keeps running; the launcher takes it back once it has restarted.</source>
            <translation>%1 läuft weiter; der Launcher übernimmt es wieder, sobald er neu gestartet ist.</translation>
        </message>
        <message>
            <source>Uninstalling stops and can be finished next time: %1.</source>
            <translation>Die Deinstallation bricht ab und kann beim nächsten Mal abgeschlossen werden: %1.</translation>
        </message>
        <message>
            <source>Installing stops and goes on next time with the files already in place: %1.</source>
            <translation>Die Installation bricht ab und macht beim nächsten Mal mit den schon vorhandenen Dateien weiter: %1.</translation>
        </message>
        <message>
            <source>What is being updated or checked stops and starts over next time: %1.</source>
            <translation>Was gerade aktualisiert oder geprüft wird, bricht ab und beginnt beim nächsten Mal von vorn: %1.</translation>
        </message>
    </context>
    <context>
        <name>LogoutConfirmDialog</name>
        <message>
            <source>Log out?</source>
            <translation>Abmelden?</translation>
        </message>
        <message>
            <source>Log out</source>
            <translation>Abmelden</translation>
        </message>
        <message>
            <source>Your chat history on this computer will be deleted. Chats are end-to-end encrypted - the server has no copy. Your other devices keep theirs.</source>
            <translation>Dein Chatverlauf auf diesem Rechner wird gelöscht. Chats sind Ende-zu-Ende verschlüsselt – der Server hat keine Kopie. Deine anderen Geräte behalten ihren.</translation>
        </message>
    </context>
    <context>
        <name>RestartConfirmDialog</name>
        <message>
            <source>Restart now?</source>
            <translation>Jetzt neu starten?</translation>
        </message>
        <message>
            <source>Restart now</source>
            <translation>Jetzt neu starten</translation>
        </message>
        <message>
            <source>The launcher closes to install the update.</source>
            <translation>Der Launcher schließt sich, um das Update zu installieren.</translation>
        </message>
    </context>
    <context>
        <name>SignInSaveNotice</name>
        <message>
            <source>"Stay signed in" could not be saved on this computer (%1), so the next start will ask you to sign in again. The launcher tries again while you are signed in.</source>
            <translation>„Angemeldet bleiben“ konnte auf diesem Rechner nicht gespeichert werden (%1), deshalb fragt der nächste Start wieder nach deiner Anmeldung. Der Launcher versucht es erneut, solange du angemeldet bist.</translation>
        </message>
        <message>
            <source>This computer could not be saved as a trusted device (%1), so the next sign-in will ask for a code again. The launcher tries again while you are signed in.</source>
            <translation>Dieser Rechner konnte nicht als vertrauenswürdig gespeichert werden (%1), deshalb fragt die nächste Anmeldung wieder nach einem Code. Der Launcher versucht es erneut, solange du angemeldet bist.</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Schließen</translation>
        </message>
    </context>
    <context>
        <name>StoredCredentials</name>
        <message>
            <source>the protection key %1 could not be read or created</source>
            <translation>der Schutzschlüssel %1 konnte nicht gelesen oder angelegt werden</translation>
        </message>
    </context>
    <context>
        <name>SystemError</name>
        <message>
            <source>the disk is full</source>
            <translation>der Datenträger ist voll</translation>
        </message>
        <message>
            <source>no permission</source>
            <translation>keine Berechtigung</translation>
        </message>
        <message>
            <source>the disk is read-only</source>
            <translation>der Datenträger ist schreibgeschützt</translation>
        </message>
        <message>
            <source>a folder is in the way</source>
            <translation>ein Ordner steht im Weg</translation>
        </message>
        <message>
            <source>not found</source>
            <translation>nicht gefunden</translation>
        </message>
        <message>
            <source>the disk could not be read or written</source>
            <translation>der Datenträger ließ sich nicht lesen oder beschreiben</translation>
        </message>
        <message>
            <source>could not connect</source>
            <translation>keine Verbindung möglich</translation>
        </message>
        <message>
            <source>timed out</source>
            <translation>Zeitüberschreitung</translation>
        </message>
        <message>
            <source>system error %1</source>
            <translation>Systemfehler %1</translation>
        </message>
        <message>
            <source>the file is larger than this session may write</source>
            <translation>die Datei ist größer, als diese Sitzung schreiben darf</translation>
        </message>
    </context>
    <context>
        <name>QuitConfirmDialog</name>
        <message>
            <source>Quit?</source>
            <translation>Beenden?</translation>
        </message>
        <message>
            <source>Quit</source>
            <translation>Beenden</translation>
        </message>
    </context>
    <context>
        <name>FailureText</name>
        <message>
            <source>The server is not reachable right now.</source>
            <translation>Der Server ist gerade nicht erreichbar.</translation>
        </message>
    </context>
    <context>
        <name>StoredSignIn</name>
        <message>
            <source>The stored sign-in could not be removed from this computer (%1). Its content was erased, so it can sign nobody in.</source>
            <translation>Die gespeicherte Anmeldung konnte nicht von diesem Rechner entfernt werden (%1). Ihr Inhalt wurde gelöscht, sie kann also niemanden mehr anmelden.</translation>
        </message>
        <message>
            <source>The stored sign-in could not be removed or erased on this computer (%1). The launcher will not sign in with it again; delete the file once its folder can be written.</source>
            <translation>Die gespeicherte Anmeldung konnte auf diesem Rechner weder entfernt noch gelöscht werden (%1). Der Launcher meldet sich damit nicht wieder an; lösche die Datei, sobald ihr Ordner beschreibbar ist.</translation>
        </message>
        <message>
            <source>The stored sign-in could not be removed or erased on this computer (%1), nor could the sign-out be noted. Delete the file yourself: until then the next start may sign this account in again.</source>
            <translation>Die gespeicherte Anmeldung konnte auf diesem Rechner weder entfernt noch gelöscht werden (%1), und die Abmeldung ließ sich nicht vermerken. Lösche die Datei selbst: Bis dahin kann der nächste Start dieses Konto wieder anmelden.</translation>
        </message>
    </context>
    <context>
        <name>ShownText</name>
        <message>
            <source>(no visible name)</source>
            <translation>(kein sichtbarer Name)</translation>
        </message>
    </context>
    <context>
        <name>GameFolder</name>
        <message>
            <source>No folder is set for this game.</source>
            <translation>Für dieses Spiel ist kein Ordner festgelegt.</translation>
        </message>
        <message>
            <source>%1 is not a folder. Choose another folder.</source>
            <translation>%1 ist kein Ordner. Wähle einen anderen Ordner.</translation>
        </message>
        <message>
            <source>%1 leads to %2, a folder of your own or of the system, and the launcher puts no game's files there. Nothing was changed. Choose another folder for the game.</source>
            <translation>%1 führt zu %2, einem Ordner von dir oder des Systems, und dorthin legt der Launcher keine Dateien eines Spiels. Nichts wurde geändert. Wähle einen anderen Ordner für das Spiel.</translation>
        </message>
        <message>
            <source>%1 is a folder of your own or of the system, and the launcher puts no game's files there. Nothing was changed. Choose another folder for the game.</source>
            <translation>%1 ist ein Ordner von dir oder des Systems, und dorthin legt der Launcher keine Dateien eines Spiels. Nichts wurde geändert. Wähle einen anderen Ordner für das Spiel.</translation>
        </message>
        <message>
            <source>%1 is the folder of another game. Choose another folder.</source>
            <translation>%1 ist der Ordner eines anderen Spiels. Wähle einen anderen Ordner.</translation>
        </message>
        <message>
            <source>%1 lies inside the folder of another game (%2). Choose a folder outside it.</source>
            <translation>%1 liegt im Ordner eines anderen Spiels (%2). Wähle einen Ordner außerhalb davon.</translation>
        </message>
        <message>
            <source>%1 holds the folder of another game (%2). Choose another folder.</source>
            <translation>%1 enthält den Ordner eines anderen Spiels (%2). Wähle einen anderen Ordner.</translation>
        </message>
        <message>
            <source>%1 already holds files that are not this game's. Choose an empty folder or a new one, so that none of your files is replaced, or deleted with the game later.</source>
            <translation>%1 enthält bereits Dateien, die nicht zu diesem Spiel gehören. Wähle einen leeren oder neuen Ordner, damit keine deiner Dateien ersetzt oder später mit dem Spiel gelöscht wird.</translation>
        </message>
        <message>
            <source>The game is being installed by the launcher in another session. Wait until it has finished there.</source>
            <translation>Das Spiel wird gerade vom Launcher in einer anderen Sitzung installiert. Warte, bis er dort fertig ist.</translation>
        </message>
        <message>
            <source>The game is being updated by the launcher in another session. Wait until it has finished there.</source>
            <translation>Das Spiel wird gerade vom Launcher in einer anderen Sitzung aktualisiert. Warte, bis er dort fertig ist.</translation>
        </message>
        <message>
            <source>The game's files are being verified by the launcher in another session. Wait until it has finished there.</source>
            <translation>Die Dateien des Spiels werden gerade vom Launcher in einer anderen Sitzung geprüft. Warte, bis er dort fertig ist.</translation>
        </message>
        <message>
            <source>The game is being uninstalled by the launcher in another session.</source>
            <translation>Das Spiel wird gerade vom Launcher in einer anderen Sitzung deinstalliert.</translation>
        </message>
        <message>
            <source>The files of the game's unfinished installation are being removed by the launcher in another session.</source>
            <translation>Die Dateien der unvollständigen Installation des Spiels werden gerade vom Launcher in einer anderen Sitzung entfernt.</translation>
        </message>
        <message>
            <source>The game is being started by the launcher in another session.</source>
            <translation>Das Spiel wird gerade vom Launcher in einer anderen Sitzung gestartet.</translation>
        </message>
        <message>
            <source>The launcher in another session is working on the game's files. Wait until it has finished there.</source>
            <translation>Der Launcher in einer anderen Sitzung arbeitet gerade an den Dateien des Spiels. Warte, bis er dort fertig ist.</translation>
        </message>
    </context>
    <context>
        <name>ChatSignOut</name>
        <message>
            <source>no answer from the server</source>
            <translation>keine Antwort vom Server</translation>
        </message>
        <message>
            <source>the server answered %1</source>
            <translation>der Server antwortete %1</translation>
        </message>
        <message>
            <source>This computer could not be removed from your chat devices (%1), so it still counts toward them. The launcher removes it the next time you sign in on this computer; you can also remove it in Settings → Chat devices on another computer.</source>
            <translation>Dieser Rechner konnte nicht aus deinen Chat-Geräten entfernt werden (%1) und zählt daher weiter zu ihnen. Der Launcher entfernt ihn, wenn du dich das nächste Mal auf diesem Rechner anmeldest; du kannst ihn auch auf einem anderen Rechner unter Einstellungen → Chat-Geräte entfernen.</translation>
        </message>
        <message>
            <source>This computer could not be removed from your chat devices (%1), so it still counts toward them. Remove it in Settings → Chat devices on another computer.</source>
            <translation>Dieser Rechner konnte nicht aus deinen Chat-Geräten entfernt werden (%1) und zählt daher weiter zu ihnen. Entferne ihn auf einem anderen Rechner unter Einstellungen → Chat-Geräte.</translation>
        </message>
        <message>
            <source>The chat keys and history of this computer could not be deleted (%1). The launcher deletes them at the next start that can write there and does not use them until then.</source>
            <translation>Die Chat-Schlüssel und der Chatverlauf dieses Rechners konnten nicht gelöscht werden (%1). Der Launcher löscht sie beim nächsten Start, der dort schreiben kann, und verwendet sie bis dahin nicht.</translation>
        </message>
        <message>
            <source>The chat keys and history of this computer could not be deleted (%1), nor could this be noted. Delete the folder yourself: until then the next sign-in of this account may use them again.</source>
            <translation>Die Chat-Schlüssel und der Chatverlauf dieses Rechners konnten nicht gelöscht werden (%1), und das ließ sich auch nicht vermerken. Lösche den Ordner selbst: Bis dahin kann die nächste Anmeldung dieses Kontos sie wieder verwenden.</translation>
        </message>
    </context>
    <context>
        <name>AskedGameState</name>
        <message>
            <source>Nothing was deleted: the game changed since the page showed it.</source>
            <translation>Nichts wurde gelöscht: Das Spiel hat sich geändert, seit die Seite es gezeigt hat.</translation>
        </message>
        <message>
            <source>Nothing was installed: the game changed since the page showed it.</source>
            <translation>Nichts wurde installiert: Das Spiel hat sich geändert, seit die Seite es gezeigt hat.</translation>
        </message>
        <message>
            <source>Nothing was updated: the game changed since the page showed it.</source>
            <translation>Nichts wurde aktualisiert: Das Spiel hat sich geändert, seit die Seite es gezeigt hat.</translation>
        </message>
        <message>
            <source>Nothing was checked: the game changed since the page showed it.</source>
            <translation>Nichts wurde geprüft: Das Spiel hat sich geändert, seit die Seite es gezeigt hat.</translation>
        </message>
        <message>
            <source>It is installed now.</source>
            <translation>Es ist jetzt installiert.</translation>
        </message>
        <message>
            <source>It is installed now (v%1).</source>
            <translation>Es ist jetzt installiert (v%1).</translation>
        </message>
        <message>
            <source>It is installed now, but an update of it did not finish.</source>
            <translation>Es ist jetzt installiert, aber ein Update davon wurde nicht abgeschlossen.</translation>
        </message>
        <message>
            <source>It is installed now (v%1), but an update of it did not finish.</source>
            <translation>Es ist jetzt installiert (v%1), aber ein Update davon wurde nicht abgeschlossen.</translation>
        </message>
        <message>
            <source>An installation of it did not finish: some of its files are there, but it is not installed.</source>
            <translation>Eine Installation davon wurde nicht abgeschlossen: Einige seiner Dateien sind da, aber es ist nicht installiert.</translation>
        </message>
        <message>
            <source>An uninstall of it did not finish: part of its files are still there.</source>
            <translation>Eine Deinstallation davon wurde nicht abgeschlossen: Ein Teil seiner Dateien ist noch da.</translation>
        </message>
        <message>
            <source>It is not installed now.</source>
            <translation>Es ist jetzt nicht installiert.</translation>
        </message>
        <message>
            <source>Removing the files that an unfinished installation of it left did not finish.</source>
            <translation>Das Entfernen der Dateien, die eine nicht abgeschlossene Installation hinterlassen hat, wurde nicht abgeschlossen.</translation>
        </message>
    </context>
</TS>
