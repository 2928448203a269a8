#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (tests/fuzz/corpus/<cible>/),
from the cases of the ordinary tests and the demo services' files. Run again
after changing it; the corpora are committed."""
import io, json, os, struct, zipfile, zlib

ici = os.path.dirname(os.path.abspath(__file__))
racine = os.path.dirname(os.path.dirname(ici))
demo = os.path.join(racine, "outils", "services-locaux", "demo")
corpus = os.path.join(ici, "corpus")

def ecrire(cible, cas):
    # The cases found by fuzzing ("plantage-*") are kept: they are tests.
    dossier = os.path.join(corpus, cible)
    os.makedirs(dossier, exist_ok=True)
    for nom in os.listdir(dossier):
        if nom.startswith("graine-"):
            os.remove(os.path.join(dossier, nom))
    for i, c in enumerate(cas):
        if isinstance(c, str):
            c = c.encode()
        with open(os.path.join(dossier, "graine-%02d" % i), "wb") as f:
            f.write(c)

digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"
manifeste = {"version": "1.2.3", "url": "client-1.2.3.zip", "sha256": digest, "taille": 1048576,
             "signature": "c2ln" * 22,
             "launcher": {"version": "0.8.0", "url": "launcher-0.8.0.exe", "sha256": digest,
                          "signature": "c2ln" * 22, "signatureVersion": "c2ln" * 22}}
ecrire("manifeste", [json.dumps(manifeste, indent=2),
                     '{"version": "1.2.3", "url": "client-1.2.3.zip", "sha256": "%s"}' % digest,
                     '[" 01.2.3 ", "https://ailleurs/c.zip", "x", "c2ln", 18446744073709551615, null]',
                     '{"url": "u", "sha256": "s"}', '{"version": "1.2.3", "version": "1.2.4"}'])
ecrire("info_launcher", [json.dumps(manifeste["launcher"]),
                         '{"version": "0.7.0", "url": "l.exe", "sha256": "%s"}' % digest.upper(), '{}', '[]'])
with open(os.path.join(demo, "etat.json"), "rb") as f:
    etat = f.read()
ecrire("etat", [etat, '{"maintenance": null, "communaute": null}',
                '{"maintenance": {"message": "x", "enCours": true, "fin": "2030-06-01T20:00:00Z"}}',
                '{"communaute": {"lien": "https://discord.gg/x", "membres": 18446744073709551615, "enLigne": -1}}'])
categories = '''[
  {"id": 5, "slug": "notes-de-mise-a-jour", "name": "Notes de mise &agrave; jour"},
  {"id": 7, "slug": "actualites", "name": "Actualit&eacute;s"},
  {"id": 9, "slug": "patch-notes", "name": "Patch notes"}
]'''
ecrire("categories", [categories, '[{"id":9,"slug":"patch-notes","name":"P"}]', '{"id":5}', '[]'])
def post(i, titre, extra="", cats="[7]"):
    return ('{"id":%d,"date":"2030-05-0%dT10:00:00","link":"https://velmora-online.example/?p=%d",'
            '"title":{"rendered":"%s"},"excerpt":{"rendered":"<p>Extrait %d [&hellip;]</p>"},"categories":%s%s}'
            % (i, i % 10, i, titre, i, cats, extra))
media = (',"_embedded":{"wp:featuredmedia":[{"source_url":"https://velmora-online.example/o.jpg",'
         '"media_details":{"sizes":{"large":{"source_url":"https://velmora-online.example/l.jpg"},'
         '"medium_large":{"source_url":"https://velmora-online.example/m.jpg"}}}}]}')
ecrire("articles", ["[" + ",".join([post(1, "Un", media, "[5,7]"), post(2, "Deux &amp; trois"),
                                    post(3, "Patch", "", "[9]"), post(4, "Quatre")]) + "]",
                    '[{"id": -3, "link": "https://velmora-online.example/a", "title": {"rendered": "N"}}]',
                    "[]"])
cache = {"actus": [{"id": 110, "titre": "Notes 0.7.0", "extrait": "L'Atelier ouvre", "date": "2 avril 2025",
                    "lien": "https://velmora-online.example/?p=110", "categorie": "Notes de mise à jour",
                    "estNote": True, "image": "https://velmora-online.example/n.png"},
                   {"id": 111, "titre": "Patch", "extrait": "x", "date": "d", "lien": "https://velmora-online.example/?p=111",
                    "categorie": "Actualités", "estNote": False}]}
ecrire("cache_actus", [json.dumps(cache, ensure_ascii=False, indent=2), '{"actus": []}', '{"actus": [{"id": 1}]}'])
ecrire("session", ['{"pseudo":"demo","jeton":"jeton-secret-123","expiration":"2030-01-01T00:00:00Z"}',
                   '{"expiration":"e","jeton":"j","pseudo":"demo","x":[1,2]}', '{"pseudo":""}'])
ecrire("remise", ['{"version":1,"jeton":"j","expiration":9999999999}', '{"version":2,"jeton":"j","expiration":1}',
                  '{"version":1,"jeton":"j"}', "0123456789abcdef0123456789abcdef.remise"])
ecrire("launcher_json", ['{\n  "dossierJeu": "/jeu",\n  "langue": "en"\n}', '{"dossierJeu":null}', '{"langue":3}',
                         '{"dossierJeu":"C:\\\\Jeux\\\\Velmora","autre":1}'])
ecrire("base64", ["c2ln", "c2lnbmF0dXJl", "YQ==", "YWI=", "****", "c2l" + "n" * 86 + "==" + "A" * 43 + "="])
ecrire("versions", ["1.2.3", " 01.10.0 ", "4294967295.0.1", "4294967296.0.0", "1.2", "1..3", "1.2.3.4"])
ecrire("horodatages", ["2030-01-01T00:00:00Z", "2030-06-01T20:00:00+02:00", "2024-02-29T23:59:60Z",
                       "2030-13-01T00:00:00Z", "0000-01-01T00:00:00-23:59"])
ecrire("nettoyage_html", ["Patch&nbsp;1.2&nbsp;&amp;&nbsp;fixes", "x<SCRIPT type=\"t\">a<p>b</p>&amp;</Script >y",
                          "Lire [ &hellip;] suite [&hellip;]", "&#x1F600;&#0;&verylongname;",
                          "https://velmora-online.example/?p=1", "http://127.0.0.1:8080/a b"])
ecrire("journal", ["échec sur https://cdn.example.com/maj/version.json : délai", "écoute sur [::1]:8080",
                   "«services.velmora-online.example»", "hôte 192.168.1.20 refusé", "version 1.2.3 installée"])
ecrire("noms_archive", ["Velmora.exe", "./data/file.bin", "data\\file.bin", "..\\evil.dll", "/abs.txt", "C:\\x.txt",
                        "a/../../b", "\\\\server\\share\\x", "aux.txt", "COM\u00b9", "com10.txt", "name.", "a<b",
                        "x" * 256])
def archive(entrees, symlien=False):
    tampon = io.BytesIO()
    with zipfile.ZipFile(tampon, "w", zipfile.ZIP_DEFLATED) as z:
        for nom, contenu in entrees:
            info = zipfile.ZipInfo(nom, (2025, 4, 2, 18, 0, 0))
            info.create_system = 3
            info.external_attr = (0o100755 if nom.endswith(".exe") else 0o100644) << 16
            if symlien and nom == "lien":
                info.external_attr = 0o120777 << 16
            if nom.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10
            z.writestr(info, contenu, zipfile.ZIP_DEFLATED)
    return tampon.getvalue()
ecrire("archive", [archive([("Velmora.exe", "#!/bin/sh\n"), ("data/", ""), ("data/a.txt", "a" * 300)]),
                   archive([("Velmora.exe", "x"), ("../../evil.dll", "x")]),
                   archive([("Velmora.exe", "x"), ("lien", "/etc/passwd")], symlien=True),
                   archive([("bin\\Velmora.exe", "x")])])
images = [os.path.join(demo, "site", "images", n) for n in
          ("notes-0-7-0-768x432.png", "patch-0-7-0.webp", "serveurs.bmp", "evenement-printemps.jpg")]
def png(w, h, profondeur, couleur, lignes):
    def morceau(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    return (b"\x89PNG\r\n\x1a\n" + morceau(b"IHDR", struct.pack(">IIBBBBB", w, h, profondeur, couleur, 0, 0, 0)) +
            morceau(b"IDAT", zlib.compress(lignes)) + morceau(b"IEND", b""))
petites = [png(2, 2, 8, 6, b"\x00" + b"\xff\x00\x00\xff" * 2 + b"\x02" + b"\x00" * 8),
           png(1, 1, 16, 2, b"\x00" + b"\x12\x34" * 3), png(4097, 1, 8, 0, b"\x00" + b"\x00" * 4097)]
# Large declared sizes: at the limits (4096 a side, 96 MiB decoded), just
# past them, and far past them (sizes that overflow 32 bits once multiplied),
# in each format; and a whole picture wider than it is shown (scaled down).
def bmp(w, h, bits=32):
    entete = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + 40 + 64, 0, 0, 14 + 40) + entete + b"\x00" * 64
def jpeg(w, h):
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, h, w, 3) + b"\x01\x22\x00\x02\x11\x01\x03\x11\x01"
    return b"\xff\xd8" + sof + b"\xff\xd9"
def webp_vp8x(w, h):
    vp8x = b"VP8X" + struct.pack("<I", 10) + b"\x00\x00\x00\x00" + (w - 1).to_bytes(3, "little") + (h - 1).to_bytes(3, "little")
    return b"RIFF" + struct.pack("<I", 4 + len(vp8x)) + b"WEBP" + vp8x
grandes = [png(4096, 4096, 8, 6, b"\x00" * 64), png(4096, 1536, 16, 6, b"\x00" * 64), png(4097, 4096, 8, 6, b""),
           png(65535, 65535, 8, 6, b""), png(0x7fffffff, 1, 8, 0, b""), png(1400, 3, 8, 2, (b"\x00" + b"\x80" * 4200) * 3),
           bmp(4096, -4096), bmp(100000, 100000), bmp(0x7fffffff, -2, 24), jpeg(4096, 4096), jpeg(65500, 65500),
           webp_vp8x(4096, 4096), webp_vp8x(16384, 16384)]
lus = []
for chemin in images:
    with open(chemin, "rb") as f:
        lus.append(f.read())
ecrire("images", lus + petites + grandes)
ecrire("erreurs_serveur", ['{"erreur":"Identifiants invalides"}', '{"erreur":"x","code":"liste_attente"}',
                           '{"code":5}', '{"erreur":"x"} y', "", '{"erreur":"\\u00e9"}'])
expiration = "2030-01-01T00:00:00Z"
ecrire("connexion", ['{"pseudo":"demo","jeton":"%s","expiration":"%s"}' % ("a" * 64, expiration),
                     '{"pseudo":"demo","jeton":"j","expiration":"2030-01-01 00:00:00.123z","autre":[1]}',
                     '{"pseudo":"demo","jeton":"j","expiration":"2030-01-01T00:00:00+01:00"}',
                     '{"pseudo":"demo","jeton":"j"}', '{"pseudo":"a","pseudo":"b","jeton":"j","expiration":"e"}',
                     '{"pseudo":1,"jeton":"j","expiration":"e"}', '{"pseudo":"","jeton":"","expiration":""} x', "[]"])
ecrire("actuelle", ['{"version":"1.2.3","precedente":"1.2.2"}', '{"version":"1.2.3","precedente":null}',
                    '["1.2.3", null]', '["1.2.3"]', '{"version":1}', '{"version":"1.2.3","version":"9.9.9"}',
                    '{"version":" 01.10.0 ","precedente":"4294967296.0.0"}', "null"])
ecrire("partiel", ['{"version":"1.2.3","sha256":"%s"}' % digest, '{"sha256":"%s","version":"1.2.3","x":0}' % digest,
                   '{"version":"1.2.3"}', '{"version":1,"sha256":"s"}', '{"version":"\\u00e9","sha256":""}', "[]"])
tete_reprise = "vmr-reprise 1\n" + "a" * 64 + "\n100 3000 5000\n"
ecrire("reprise", [tete_reprise + "1200 3 165 2100\n", tete_reprise + "0 0 0 0\n", tete_reprise + "3000 7 255 5000\n",
                   tete_reprise + "1200 8 165 2100\n", tete_reprise + "1200 3 165 2100", "vmr-reprise 1\n", ""])
def entree(chemin, position, entete=40, compresse=10, taille=20, methode=8):
    return {"chemin": chemin, "taille": taille, "sha256": digest, "position": position, "entete": entete,
            "tailleCompressee": compresse, "methode": methode, "executable": False}
def liste(fichiers, taille_zip=1000, dossiers=()):
    return json.dumps({"version": "1.1.0", "sha256Archive": digest, "tailleZip": taille_zip,
                       "dossiers": list(dossiers), "fichiers": fichiers}, indent=2)
ecrire("liste_fichiers", [liste([entree("Velmora.exe", 0), entree("data/monde.bin", 50, 45, 100, 100, 0)], 1000, ["vide/"]),
                          liste([entree("../evil.dll", 0)]), liste([entree("aux.txt", 0)]),
                          liste([entree("a.txt", 0), entree("A.TXT", 100)]), liste([entree("a", 0), entree("a/b", 100)]),
                          liste([entree("a", 960)]), liste([entree("a", 0), entree("b", 49)]),
                          liste([entree("a", 18446744073709551615)]), liste([entree("a", 0, 40, 10, 20, 12)]), "[]"])
ecrire("longueurs", ["1024", "+1024", " 1024 ", "10 24", "-1", "0", "18446744073709551615", "18446744073709551616",
                     "00000000000000000000001", "1024\r\n", "bytes 100-199/200", "\u00a01024"])
ecrire("adresse_manifeste", [json.dumps(manifeste),
                             '{"version":"1.2.3","url":" /client-1.2.3.zip ","sha256":"%s"}' % digest,
                             '{"version":"1.2.3","url":"HTTPS://ailleurs.example/c.zip","sha256":"%s"}' % digest,
                             '{"version":"1.2.3","url":"//api//x","sha256":"%s"}' % digest,
                             '{"version":"1.2.3","url":"http://autre.example/c.zip","sha256":"%s"}' % digest,
                             '{"version":"1.2.3","url":"\u3000c.zip\u00a0","sha256":"%s"}' % digest,
                             '{"version":"1.2.3","url":"https:/c.zip","sha256":"%s","launcher":'
                             '{"version":"0.8.0","url":"javascript:x","sha256":"%s"}}' % (digest, digest)])
ecrire("etat_compte", ['403\n{"code":"compteEnAttente","erreur":"x"}', '403\n{"code":"compteRefuse","erreur":""}',
                       '403\n{"code":"CompteRefuse"}', '401\n{"code":"compteRefuse"}', '403\n{"code":null}',
                       '403\n{"erreur":null,"code":"compteRefuse"}', '403\n', '500\n{"erreur":"x"}'])
print("graines écrites dans", corpus)
