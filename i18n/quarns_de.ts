<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
    <context>
        <name>WebSocketClient</name>
        <message>
            <source>Connection lost. Max reconnect attempts reached.</source>
            <translation>Verbindung verloren. Es wurde oft genug erfolglos neu verbunden.</translation>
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
        <name>DownloadManager</name>
        <message>
            <source>Cannot open file for writing: %1</source>
            <translation>Datei lässt sich nicht zum Schreiben öffnen: %1</translation>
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
        <name>ProfileService</name>
        <message>
            <source>The comment could not be hidden.</source>
            <translation>Der Kommentar konnte nicht ausgeblendet werden.</translation>
        </message>
        <message>
            <source>The comment could not be shown again.</source>
            <translation>Der Kommentar konnte nicht wieder eingeblendet werden.</translation>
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
    </context>
</TS>
