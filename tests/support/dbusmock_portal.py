'''python3-dbusmock template: the desktop portal's Inhibit and Notification

The portal on the session bus as the batch desktop meets it: Inhibit answers with a
request object whose Close gives the inhibition back, and an inhibition also goes when
the connection that asked leaves the bus, as xdg-desktop-portal drops a departed
caller's requests. AddNotification is only logged. Every call goes into the mock's log
(python3 -m dbusmock --template THIS_FILE -l LOG).

org.freedesktop.DBus.Mock.Held lists the inhibitions held now, each "FLAGS REASON".
'''

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Inhibit'
NOTIFICATION_IFACE = 'org.freedesktop.portal.Notification'
REQUEST_IFACE = 'org.freedesktop.portal.Request'
SYSTEM_BUS = False

# request path -> (sender, "FLAGS REASON")
held = {}


def load(mock, _parameters):
    mock.AddMethods(NOTIFICATION_IFACE, [
        ('AddNotification', 'sa{sv}', '', ''),
        ('RemoveNotification', 's', '', ''),
    ])
    mock.watched = set()


def give_back(path):
    held.pop(path, None)


@dbus.service.method(MAIN_IFACE, in_signature='sua{sv}', out_signature='o',
                     sender_keyword='sender')
def Inhibit(self, _window, flags, options, sender=None):
    token = str(options.get('handle_token', 'inhibit%d' % len(self.call_log)))
    path = '%s/request/%s/%s' % (MAIN_OBJ, sender.lstrip(':').replace('.', '_'), token)
    held[path] = (sender, '%d %s' % (flags, options.get('reason', '')))
    if path not in mockobject.objects:
        self.AddObject(path, REQUEST_IFACE, {}, [])
        mockobject.objects[path].AddMethod(REQUEST_IFACE, 'Close', '', '', lambda request: give_back(
            request.__dbus_object_path__))
    if sender not in self.watched:
        self.watched.add(sender)

        def owner_changed(owner, departed=sender):
            if owner == '':
                for request, (asker, _) in list(held.items()):
                    if asker == departed:
                        give_back(request)
        self.connection.watch_name_owner(sender, owner_changed)
    return path


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def Held(_self):
    return [what for _, what in held.values()]
