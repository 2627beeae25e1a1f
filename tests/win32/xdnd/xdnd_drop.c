/* A drag source of the X drag-and-drop protocol (XDND, version 5): drops
 * the files named on the command line on the top-level X window whose name
 * is WINDOW, as a file manager would, and waits until the target is done.
 *   xdnd_drop WINDOW FILE...
 * Exit status 0 when the target took the drop, 1 when it refused it or did
 * not answer in time, 2 on a usage or display error. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

/* Runs as one straight sequence in `main`: find the target window, build the URI list, announce
   the drag, then answer events until the target reports the end or time runs out. The client
   messages carry only atoms, window ids and a position. The list itself reaches the target through
   the XdndSelection selection, which a 1x1 source window owns. These atoms are shared by
   `FindTarget` and `main`, so they must be interned before the search starts. */
static Atom aware, enter, position, status, drop, finished, selection, uri_list, action_copy;

/* Monotonic, so a change of the wall clock can neither stretch nor cut short the deadlines
   computed from it. */
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* The first window at or below `w` named `name` that takes XDND drops. */
static Window FindTarget(Display* d, Window w, const char* name) {
  char* got = NULL;
  if (XFetchName(d, w, &got) && got != NULL) {
    const int same = strcmp(got, name) == 0;
    XFree(got);
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char* data = NULL;
    /* Only the presence of the property matters, so one 32-bit unit is read and its value is
       ignored. */
    if (same && XGetWindowProperty(d, w, aware, 0, 1, False, AnyPropertyType, &type, &format, &n,
                                   &left, &data) == Success && data != NULL) {
      XFree(data);
      if (n > 0) return w;
    }
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  Window found = None;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    /* XQueryTree lists children bottom to top; counting down tries the topmost window first when
       several share the name. */
    for (unsigned int i = count; i-- > 0 && found == None;) {
      found = FindTarget(d, children[i], name);
    }
    if (children != NULL) XFree(children);
  }
  return found;
}

/* "file://" URI of a path, each byte outside the unreserved set escaped. */
static void AppendUri(char** list, size_t* size, const char* path) {
  static const char kHex[] = "0123456789ABCDEF";
  /* Worst case: each byte becomes three characters, and the prefix, CR LF and the NUL from sprintf
     take 10 more. For "/a b" this reserves 28 bytes and uses 15. */
  const size_t need = strlen(path) * 3 + 16;
  *list = realloc(*list, *size + need);
  char* out = *list + *size;
  out += sprintf(out, "file://");
  /* Unsigned bytes keep the hex index within 0 to 15 for non-ASCII input: 0xC3 becomes %C3. */
  for (const unsigned char* p = (const unsigned char*)path; *p != 0; ++p) {
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
        strchr("/-_.~", *p) != NULL) {
      *out++ = (char)*p;
    } else {
      *out++ = '%';
      *out++ = kHex[*p >> 4];
      *out++ = kHex[*p & 15];
    }
  }
  *out++ = '\r';
  *out++ = '\n';
  *size = (size_t)(out - *list);
}

static void Send(Display* d, Window target, Window source, Atom type, long l1, long l2, long l3,
                 long l4) {
  XEvent e;
  memset(&e, 0, sizeof(e));
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  /* The protocol's messages from a source carry its window in the first slot, which tells the
     target where to send its replies. */
  e.xclient.data.l[0] = (long)source;
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  /* With an empty event mask the server delivers the event to the client that created `target`. */
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

/* Waits up to `seconds` for the next event; 0 when none came. */
static int NextEvent(Display* d, XEvent* e, double seconds) {
  const double end = Now() + seconds;
  /* Xlib may already hold queued events that select() would not see, so the queue is checked
     before each sleep. It is checked again afterwards because a readable socket need not yield an
     event. */
  while (!XPending(d)) {
    const double left = end - Now();
    if (left <= 0) return 0;
    fd_set fds;
    FD_ZERO(&fds);
    FD_SET(ConnectionNumber(d), &fds);
    /* Whole seconds and the remaining microseconds: 1.25 becomes 1 and 250000. */
    struct timeval tv = {(time_t)left, (suseconds_t)((left - (double)(time_t)left) * 1e6)};
    select(ConnectionNumber(d) + 1, &fds, NULL, NULL, &tv);
  }
  XNextEvent(d, e);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: xdnd_drop WINDOW FILE...\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "xdnd_drop: cannot open the display\n");
    return 2;
  }
  aware = XInternAtom(d, "XdndAware", False);
  enter = XInternAtom(d, "XdndEnter", False);
  position = XInternAtom(d, "XdndPosition", False);
  status = XInternAtom(d, "XdndStatus", False);
  drop = XInternAtom(d, "XdndDrop", False);
  finished = XInternAtom(d, "XdndFinished", False);
  selection = XInternAtom(d, "XdndSelection", False);
  uri_list = XInternAtom(d, "text/uri-list", False);
  action_copy = XInternAtom(d, "XdndActionCopy", False);

  Window target = None;
  /* Retries every 100 ms for up to 20 seconds, so the target may still be starting up. */
  for (const double end = Now() + 20; target == None && Now() < end;) {
    target = FindTarget(d, DefaultRootWindow(d), argv[1]);
    if (target == None) {
      struct timespec pause = {0, 100 * 1000 * 1000};
      nanosleep(&pause, NULL);
    }
  }
  if (target == None) {
    fprintf(stderr, "xdnd_drop: no window named %s takes drops\n", argv[1]);
    return 1;
  }

  char* list = NULL;
  size_t size = 0;
  /* The entries are joined into one buffer without a terminating NUL; `size` alone gives its
     length. */
  for (int i = 2; i < argc; ++i) AppendUri(&list, &size, argv[i]);

  /* Never mapped: it serves only to own the selection and receive the replies. It must exist
     before the first message names it. */
  const Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, selection, source, CurrentTime);

  /* The middle of the target, in root coordinates, packed as XDND wants. */
  XWindowAttributes attributes;
  XGetWindowAttributes(d, target, &attributes);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2,
                        attributes.height / 2, &x, &y, &child);
  /* x goes in the high 16 bits and y in the low 16: (300, 200) gives 19661000. */
  const long point = ((long)x << 16) | (long)y;

  /* The top byte holds the protocol version. Bit 0 stays clear, meaning that the offered types all
     fit in the last three slots. */
  Send(d, target, source, enter, 5L << 24, (long)uri_list, None, None);
  Send(d, target, source, position, 0, point, CurrentTime, (long)action_copy);

  /* `accepted` is -1 until a status arrives, then 0 for refused or 1 for accepted. */
  int accepted = -1, done = 0;
  for (const double end = Now() + 20; !done && Now() < end;) {
    XEvent e;
    if (!NextEvent(d, &e, end - Now())) break;
    if (e.type == ClientMessage && e.xclient.message_type == status) {
      /* Only the first status counts, so a target that sends several still gets a single drop
         message. */
      if (accepted < 0) {
        accepted = (e.xclient.data.l[1] & 1) != 0;
        if (!accepted) break;
        Send(d, target, source, drop, 0, CurrentTime, None, None);
      }
    } else if (e.type == SelectionRequest) {
      XSelectionRequestEvent* r = &e.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof(reply));
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r->requestor;
      reply.xselection.selection = r->selection;
      reply.xselection.target = r->target;
      reply.xselection.time = r->time;
      /* None tells the requestor that the conversion failed; it stands for any target type other
         than the URI list. */
      reply.xselection.property = None;
      if (r->target == uri_list) {
        /* The data must be in the property before the notify goes out, since the requestor reads
           it on that event. */
        XChangeProperty(d, r->requestor, r->property, uri_list, 8, PropModeReplace,
                        (unsigned char*)list, (int)size);
        reply.xselection.property = r->property;
      }
      XSendEvent(d, r->requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
      done = 1;
    }
  }
  free(list);
  /* Closing the connection destroys the source window and gives up the selection, so it has to
     wait until the event loop is over. */
  XCloseDisplay(d);
  if (accepted != 1) {
    fprintf(stderr, "xdnd_drop: the window %s\n", accepted == 0 ? "refused the drop" : "did not answer");
    return 1;
  }
  if (!done) {
    fprintf(stderr, "xdnd_drop: the window did not finish the drop\n");
    return 1;
  }
  printf("dropped %d entries on %s (window 0x%lx)\n", argc - 2, argv[1], (unsigned long)target);
  return 0;
}
