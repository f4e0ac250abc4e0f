# Writes stored_vault_v1.json: a preferences file as the app wrote it before the host list was
# read in one pass (compact JSON, sections in their order, keys sorted, the lists as JSON texts).
import json

def dump(v):
    return json.dumps(v, ensure_ascii=False, separators=(",", ":"))

def host(i, **over):
    h = {"id": f"1700000000000000-{i}", "groupId": "g1", "title": f"web-{i}", "subtitle": "",
         "kind": "ssh", "os": "linux", "host": f"10.0.0.{i}", "port": 22, "username": "deploy",
         "password": "", "tags": [], "popularity": i, "sshKeyId": None, "sshLegacyCompat": False,
         "sshPreferredKex": "", "sshPreferredCipher": "", "ftpUseExplicitTls": False,
         "ftpImplicitTls": False, "ftpAllowInsecureTls": False, "ftpDataMode": "passive",
         "ftpPassiveNatWorkaround": False, "ftpTlsDomain": "", "enableSmartAutocomplete": None,
         "appTunnelMode": None}
    h.update(over)
    return h

hosts = [
    host(0, title="Zürich – 東京 🚀", subtitle="quote \" backslash \\ slash / tab \t nl \n cr \r",
         tags=[{"name": "prod", "colorValue": 4293212469}, {"name": "web", "colorValue": 4288585374}],
         password="velkor-enc-v1|c2FsdA|bm9uY2U|Y2lwaGVy|dGFn", sshKeyId="key-1"),
    host(1, kind="rdp", os="windows", port=3389, groupId=None, enableSmartAutocomplete=True,
         appTunnelMode="require", subtitle="ctl \u0001\u001f del \u007f"),
    host(2, kind="ftp", port=21, ftpUseExplicitTls=True, ftpDataMode="extendedPassive",
         ftpTlsDomain="ftp.example.org", enableSmartAutocomplete=False, appTunnelMode="prefer",
         popularity=9007199254740993),
]
groups = [{"id": "g1", "name": "Production ✓"}]
texts = {"terminal_theme_v2": "dracula", "vault_groups_v1": dump(groups), "vault_hosts_v1": dump(hosts)}
root = {"format": 1, "texts": dict(sorted(texts.items())),
        "integers": {"transfer_concurrency_v1": 3}, "reals": {"terminal_font_size_v1": 13.5},
        "bools": {"sidebar_collapsed_v1": True}, "textLists": {"recent_v1": ["a", "ß"]}}
with open("stored_vault_v1.json", "w", encoding="utf-8", newline="") as f:
    f.write(dump(root))
