// The account backend for the tests: an in-memory database engine behind a small HTTP front that
// answers "/sql", "/signin" and "/signup" as the real server does. The schema below is where the
// rules live: the engine, not the client, decides who may read and change which record.
//
// Usage: node backend.mjs PORT [ADMIN_EMAIL ADMIN_PASSWORD]
// Prints "listening PORT" once it accepts connections.
import http from "node:http";
import { Surreal } from "surrealdb";
import { createNodeEngines } from "@surrealdb/node";

const NAMESPACE = "velkor";
const DATABASE = "velkor";
const port = Number(process.argv[2] ?? 0);
const adminEmail = process.argv[3];
const adminPassword = process.argv[4];

// One record access per session length; only the session duration differs.
const accesses = { account: "30d", account_1d: "1d", account_7d: "7d", account_90d: "90d", account_365d: "365d" };

// The refresh token is registered here, with the access method's rights: users can only read
// theirs and revoke it, so nobody extends, un-revokes or swaps one with a statement. A sign-in or
// sign-up replaces the user's one token, expiring with the session: the one it carries in
// $new_refresh_token, else one that nobody knows. A refresh presents the token and must carry the
// next one, which replaces it (rotation): a token works once.
function accessDefinition(name, duration) {
  // Tokens carry their time of issue in whole seconds, and those of the second a session ended
  // are refused with it; a sign-in in that second waits for the next, so its token holds.
  const register = `IF $user != NONE {
      LET $ended = (SELECT VALUE ended_at FROM refresh_token WHERE user = $user.id)[0];
      IF $ended != NONE AND time::unix($ended) >= time::unix(time::now()) {
        sleep(1s);
      };
      UPSERT refresh_token SET user = $user.id,
             token = IF type::is_string($new_refresh_token) AND string::len($new_refresh_token) >= 32
                     THEN $new_refresh_token ELSE "unknown:" + rand::string(48) END,
             revoked = false, expires_at = time::now() + ${duration}, updated_at = time::now()
             WHERE user = $user.id;
    };`;
  return `DEFINE ACCESS ${name} ON DATABASE TYPE RECORD
  SIGNUP {
    -- The client says the same rule before it sends (kMinPasswordLength).
    IF !type::is_string($password) OR string::len($password) < 8 {
      THROW "The password needs at least 8 characters.";
    };
    LET $user = (CREATE ONLY user SET email = string::trim($email), pass_hash = crypto::argon2::generate($password),
          first_name = $first_name ?? "", last_name = $last_name ?? "", phone_numbers = $phone_numbers ?? [],
          display_name = $display_name ?? "", role = "user", created_at = time::now(), updated_at = time::now());
    ${register}
    RETURN $user;
  }
  SIGNIN {
    IF $refresh_token != NONE {
      LET $held = (SELECT * FROM refresh_token WHERE type::is_string($refresh_token) AND token = $refresh_token
                   AND revoked = false AND expires_at > time::now())[0];
      IF $held = NONE OR !type::is_string($new_refresh_token) OR string::len($new_refresh_token) < 32
         OR $new_refresh_token = $refresh_token {
        THROW "refused";
      };
      UPDATE $held.id SET token = $new_refresh_token, updated_at = time::now();
      RETURN (SELECT * FROM ONLY $held.user);
    };
    LET $user = (SELECT * FROM user WHERE email = $email AND crypto::argon2::compare(pass_hash, $password))[0];
    ${register}
    RETURN $user;
  }
  -- An access token holds only while the session it came from does: not after a sign-out, a
  -- password change or the session's end, and not again with a later sign-in (a token issued in
  -- the second the session was ended, or before).
  AUTHENTICATE {
    LET $held = (SELECT revoked, expires_at, ended_at FROM refresh_token WHERE user = $auth)[0];
    IF $held != NONE AND ($held.revoked OR $held.expires_at <= time::now()
       OR ($held.ended_at != NONE AND $token.iat <= time::unix($held.ended_at))) {
      THROW "This session has ended.";
    };
    RETURN $auth;
  }
  DURATION FOR TOKEN 15m, FOR SESSION ${duration};`;
}

const schema = `
DEFINE TABLE user SCHEMAFULL PERMISSIONS
  FOR select, update WHERE id = $auth OR $auth.role = "admin"
  FOR create, delete NONE;
DEFINE FIELD email ON user TYPE string;
-- A password changes only by an administrator or with the current one given in password_check
-- in the same statement. Fields are computed in name order, so the check is still there when the
-- hash is asserted, and password_check (VALUE NONE) is never stored.
DEFINE FIELD pass_hash ON user TYPE string
  ASSERT $auth = NONE OR $before = NONE OR $value = $before OR $auth.role = "admin"
         OR crypto::argon2::compare($before, $this.password_check ?? "");
DEFINE FIELD password_check ON user TYPE option<string> VALUE NONE;
DEFINE FIELD first_name ON user TYPE string;
DEFINE FIELD last_name ON user TYPE string;
DEFINE FIELD phone_numbers ON user TYPE array<string>;
DEFINE FIELD display_name ON user TYPE string;
DEFINE FIELD role ON user TYPE string ASSERT $value IN ["user", "admin"]
  PERMISSIONS FOR select FULL, FOR create, update WHERE $auth.role = "admin";
DEFINE FIELD share_pubkey ON user TYPE option<string>;
DEFINE FIELD created_at ON user TYPE datetime;
DEFINE FIELD updated_at ON user TYPE datetime;
DEFINE INDEX user_email ON user FIELDS email UNIQUE;

DEFINE TABLE refresh_token SCHEMAFULL PERMISSIONS
  FOR select WHERE user = $auth
  FOR update WHERE user = $auth OR $auth.role = "admin"
  FOR create, delete NONE;
DEFINE FIELD user ON refresh_token TYPE record<user> PERMISSIONS FOR update NONE;
DEFINE FIELD token ON refresh_token TYPE string PERMISSIONS FOR update NONE;
-- A user may only end a session; the access method alone opens one.
DEFINE FIELD revoked ON refresh_token TYPE bool ASSERT $auth = NONE OR $value = true OR $value = $before;
DEFINE FIELD expires_at ON refresh_token TYPE datetime PERMISSIONS FOR update NONE;
DEFINE FIELD updated_at ON refresh_token TYPE datetime;
-- When a session was last ended: whatever is written, the time of the writing.
DEFINE FIELD ended_at ON refresh_token TYPE option<datetime> VALUE IF $value = $before THEN $before ELSE time::now() END;
DEFINE EVENT session_ended ON refresh_token WHEN $before.revoked = false AND $after.revoked = true THEN {
  UPDATE $after.id SET ended_at = time::now();
};
DEFINE INDEX refresh_token_user ON refresh_token FIELDS user UNIQUE;
-- A new password ends every session of the user, this one too.
DEFINE EVENT password_ends_sessions ON user WHEN $event = "UPDATE" AND $before.pass_hash != $after.pass_hash THEN {
  UPDATE refresh_token SET revoked = true, updated_at = time::now() WHERE user = $after.id;
};

-- The synced vault: each user reads and writes only the records they own. Records are keyed by
-- their owner and the item's id, and only the owner may make a record under its own key, so that
-- nobody can take an id another account will write.
DEFINE TABLE host SCHEMALESS PERMISSIONS
  FOR select, update, delete WHERE owner = $auth
  FOR create WHERE owner = $auth AND type::is_array(record::id(id)) AND record::id(id)[0] = $auth;
DEFINE FIELD owner ON host TYPE record<user> VALUE $before OR $value;
DEFINE TABLE ssh_key SCHEMALESS PERMISSIONS
  FOR select, update, delete WHERE owner = $auth
  FOR create WHERE owner = $auth AND type::is_array(record::id(id)) AND record::id(id)[0] = $auth;
DEFINE FIELD owner ON ssh_key TYPE record<user> VALUE $before OR $value;
DEFINE TABLE client_log SCHEMALESS PERMISSIONS FOR select, create, update WHERE owner = $auth FOR delete NONE;
DEFINE FIELD owner ON client_log TYPE record<user>;
DEFINE TABLE sync_state SCHEMALESS PERMISSIONS FOR select, create, update WHERE user = $auth FOR delete NONE;
DEFINE FIELD user ON sync_state TYPE record<user>;
${Object.entries(accesses).map(([n, d]) => accessDefinition(n, d)).join("\n")}
`;

const db = new Surreal({ engines: createNodeEngines() });
await db.connect("mem://");
await db.use({ namespace: NAMESPACE, database: DATABASE });
for (const r of await db.query(schema).json().responses()) {
  if (!r.success) throw new Error(`schema: ${r.error.message}`);
}
if (adminEmail) {
  // The first administrator comes from the test; nobody can make one over the front.
  const made = await db.query(
    "CREATE user SET email = $e, pass_hash = crypto::argon2::generate($p), first_name = 'Ada', last_name = 'Admin', " +
      "phone_numbers = [], display_name = 'Ada Admin', role = 'admin', created_at = time::now(), updated_at = time::now()",
    { e: adminEmail, p: adminPassword }).json().responses();
  if (!made[0].success) throw new Error(`admin: ${made[0].error.message}`);
}

function reply(res, status, body, type = "application/json") {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, { "Content-Type": type, "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

// The record access's variables: everything but the routing fields.
function authRequest(body) {
  const { NS, DB, SC, AC, ns, db: dbName, ac, sc, ...variables } = body;
  return {
    namespace: NS ?? ns ?? NAMESPACE,
    database: DB ?? dbName ?? DATABASE,
    access: AC ?? SC ?? ac ?? sc,
    variables,
  };
}

// Each request gets its own session, so one user's token never serves another's statement.
async function withSession(fn) {
  const session = await db.forkSession();
  try {
    return await fn(session);
  } finally {
    await session.closeSession().catch(() => {});
  }
}

async function handleAuth(req, res, kind) {
  let body;
  try {
    body = JSON.parse(await readBody(req));
  } catch {
    return reply(res, 400, { code: 400, details: "Request problems detected", information: "Invalid JSON" });
  }
  const auth = authRequest(body);
  if (auth.namespace !== NAMESPACE || auth.database !== DATABASE || !(auth.access in accesses)) {
    return reply(res, 401, { code: 401, details: "Authentication failed", information: "There was a problem with authentication" });
  }
  try {
    const tokens = await withSession(async (s) => {
      await s.use({ namespace: auth.namespace, database: auth.database });
      return kind === "signup" ? s.signup(auth) : s.signin(auth);
    });
    reply(res, 200, { code: 200, details: "Authentication succeeded", token: tokens.access });
  } catch (e) {
    if (process.env.VELKOR_BACKEND_DEBUG) console.error(String(e?.message ?? e));
    // The real server does not say why either.
    reply(res, 401, { code: 401, details: "Authentication failed", information: "There was a problem with authentication" });
  }
}

async function handleSql(req, res) {
  const text = await readBody(req);
  const header = req.headers["authorization"] ?? "";
  const token = header.startsWith("Bearer ") ? header.slice(7) : "";
  const ns = req.headers["surreal-ns"] ?? req.headers["ns"] ?? NAMESPACE;
  const dbName = req.headers["surreal-db"] ?? req.headers["db"] ?? DATABASE;
  await withSession(async (s) => {
    try {
      await s.use({ namespace: ns, database: dbName });
      await s.authenticate(token);
    } catch {
      return reply(res, 401, { code: 401, details: "Authentication failed", information: "There was a problem with authentication" });
    }
    try {
      const responses = await s.query(text).json().responses();
      reply(res, 200, responses.map((r) =>
        r.success ? { status: "OK", time: "0ns", result: r.result }
                  : { status: "ERR", time: "0ns", result: r.error.message }));
    } catch (e) {
      reply(res, 400, { code: 400, details: "Request problems detected", information: String(e?.message ?? e) });
    }
  });
}

const server = http.createServer((req, res) => {
  const path = (req.url ?? "").split("?")[0];
  const route = req.method === "POST" && { "/sql": handleSql, "/signin": handleAuth, "/signup": handleAuth }[path];
  if (!route) return reply(res, 404, { code: 404, details: "Not found" });
  route(req, res, path.slice(1)).catch((e) => reply(res, 500, { code: 500, details: String(e?.message ?? e) }));
});
server.listen(port, "127.0.0.1", () => {
  console.log(`listening ${server.address().port}`);
});
const stop = () => server.close(() => db.close().finally(() => process.exit(0)));
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
