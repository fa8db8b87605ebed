-- OlmPrintServer accounting database, SQLite edition.
--
-- The program never creates or alters these tables; the installation creates the database
-- file from this script and seed.sql. postgresql.sql holds the same tables for a shared
-- server: keep the two in step.
--
-- Identifiers are written without quotes so that every spelling the program's queries use
-- (Usuario_Id, Usuario_id, usuario_id) names the same column here and in PostgreSQL.
--
-- Dates are ISO text: "yyyy-MM-dd" for date-only columns, "yyyy-MM-dd HH:mm:ss" for
-- Print_Hora. Period filters compare these texts, which sort like the dates they hold; the
-- CHECKs turn any other layout (a "T" separator, milliseconds, a day/month/year text) into
-- an error at insert time instead of a job that silently drops out of every period.
--
-- Money: SQLite has no exact decimal type. NUMERIC(19,4) gives the columns NUMERIC
-- affinity, so a price written as 0.20 (text or number) is kept as the 8-byte float nearest
-- to it, or as an integer when whole; plain queries read 0.2, 0.25. A float carries about 15
-- significant digits, so every four-decimal amount below 10^11 - each price, each
-- pages x price product and the sums the reports take over a period - lies within far less
-- than half a ten-thousandth of its exact value. The program reads every money value through
-- one conversion that rounds to ten-thousandths, which gives back the exact decimal.
-- NUMERIC affinity keeps a text that does not read as a number (a price typed "0,25") as
-- text, which every sum and every cost would then take as no price at all: the price CHECKs
-- refuse anything but a number (or NULL), and a number too large for NUMERIC(19,4), as
-- PostgreSQL does.
--
-- Text widths are enforced with CHECKs because SQLite ignores the declared length: a value
-- that PostgreSQL would refuse is refused here as well, so both engines behave alike.

CREATE TABLE Impressao (
    Print_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Print_Name VARCHAR(100) NOT NULL CHECK (length(Print_Name) <= 100),
    Print_Drive VARCHAR(100) CHECK (length(Print_Drive) <= 100),
    Print_Port VARCHAR(50) CHECK (length(Print_Port) <= 50),
    Print_Data TEXT NOT NULL
        CHECK (Print_Data GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]'),
    Print_Hora TEXT NOT NULL
        CHECK (Print_Hora GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
    Usuario_Id VARCHAR(50) NOT NULL CHECK (length(Usuario_Id) <= 50),
    Print_Pages INTEGER NOT NULL,
    Print_Document VARCHAR(255) CHECK (length(Print_Document) <= 255),
    Print_Entregue VARCHAR(1) CHECK (length(Print_Entregue) <= 1),
    Computer_Id VARCHAR(50) CHECK (length(Computer_Id) <= 50),
    dmPaperSize INTEGER,
    Print_Color VARCHAR(1) CHECK (length(Print_Color) <= 1),
    Print_Duplex VARCHAR(1) CHECK (length(Print_Duplex) <= 1),
    Print_PaperLength INTEGER,
    Print_PaperWidth INTEGER,
    Projeto_Id INTEGER
);

-- Every period filter (views, reports, charts, purge) goes by the import day. The columns
-- after it are those the summary reports and the charts add up, so that a month's totals are
-- read from the index alone rather than from every job row of the month.
CREATE INDEX impressao_data_idx ON Impressao (Print_Data, Usuario_Id, Print_Name, dmPaperSize, Print_Color,
    Print_Pages, Projeto_Id);
-- The user view (one user in a period) and the search for users not yet registered.
CREATE INDEX impressao_usuario_data_idx ON Impressao (Usuario_Id, Print_Data);
-- The search for printers not yet registered.
CREATE INDEX impressao_print_name_idx ON Impressao (Print_Name);

-- A user row per user name. The key lets two print servers register the same new user at
-- once: the second insert is ignored on conflict.
CREATE TABLE Usuario (
    Usuario_id VARCHAR(50) NOT NULL PRIMARY KEY CHECK (length(Usuario_id) <= 50),
    Usuario_Nome VARCHAR(50) CHECK (length(Usuario_Nome) <= 50),
    Setor_id VARCHAR(50) CHECK (length(Setor_id) <= 50),
    Projeto_Id INTEGER,
    Usuario_Ativo VARCHAR(1) CHECK (length(Usuario_Ativo) <= 1)
);

CREATE TABLE Setor (
    Setor_Id VARCHAR(50) NOT NULL PRIMARY KEY CHECK (length(Setor_Id) <= 50)
);

CREATE TABLE Projeto (
    Projeto_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Projeto_Codigo VARCHAR(50) CHECK (length(Projeto_Codigo) <= 50),
    Projeto_Nome VARCHAR(50) CHECK (length(Projeto_Nome) <= 50),
    Projeto_Cliente VARCHAR(50) CHECK (length(Projeto_Cliente) <= 50),
    Projeto_Data TEXT CHECK (Projeto_Data GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9]')
);

CREATE TABLE Impressora (
    Print_Name VARCHAR(100) NOT NULL PRIMARY KEY CHECK (length(Print_Name) <= 100)
);

-- Price rows: at most one per printer and paper size. Every job query joins its price row on
-- that pair, so a second row would list each of the pair's jobs twice and count its pages
-- and cost twice in every view, chart and report. Custo_Id gives every row an identity of
-- its own, which the price grid edits by; databases made before the pair was unique may
-- still hold two rows of a pair, and the price grid edits each of them by this key.
CREATE TABLE CustoImpressao (
    Custo_Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Print_Name VARCHAR(100) CHECK (length(Print_Name) <= 100),
    dmPaperSize INTEGER,
    Custo_Mono NUMERIC(19, 4)
        CHECK (Custo_Mono IS NULL OR (typeof(Custo_Mono) IN ('integer', 'real') AND abs(Custo_Mono) < 1e15)),
    Custo_Color NUMERIC(19, 4)
        CHECK (Custo_Color IS NULL OR (typeof(Custo_Color) IN ('integer', 'real') AND abs(Custo_Color) < 1e15))
);

-- Every job query joins its price row on this pair, and the pair names one row.
CREATE UNIQUE INDEX custoimpressao_print_paper_idx ON CustoImpressao (Print_Name, dmPaperSize);

CREATE TABLE Papel (
    ID INTEGER PRIMARY KEY AUTOINCREMENT,
    PaperName VARCHAR(255) CHECK (length(PaperName) <= 255),
    dmPaperSize INTEGER
);

-- The settings row. The program reads and edits the first row; the key keeps it the only
-- one.
CREATE TABLE Configuracao (
    Configuracao_Id INTEGER NOT NULL PRIMARY KEY DEFAULT 1 CHECK (Configuracao_Id = 1),
    Usuario_Login VARCHAR(30) CHECK (length(Usuario_Login) <= 30),
    Usuario_Senha VARCHAR(15) CHECK (length(Usuario_Senha) <= 15),
    -- The login password's salted hash; Usuario_Senha stays empty (installations made
    -- before this column get it from bin/upgrade-db.sh).
    Usuario_SenhaHash VARCHAR(255) CHECK (length(Usuario_SenhaHash) <= 255),
    Usuario_Email VARCHAR(80) CHECK (length(Usuario_Email) <= 80),
    SMTP_Host VARCHAR(100) CHECK (length(SMTP_Host) <= 100),
    SMTP_Login VARCHAR(80) CHECK (length(SMTP_Login) <= 80),
    SMTP_Senha VARCHAR(20) CHECK (length(SMTP_Senha) <= 20),
    SMTP_Porta INTEGER,
    SMTP_Autenticar VARCHAR(1) CHECK (length(SMTP_Autenticar) <= 1),
    Ativar_Login VARCHAR(1) CHECK (length(Ativar_Login) <= 1),
    SMTP_HabilitarSSL VARCHAR(1) CHECK (length(SMTP_HabilitarSSL) <= 1),
    SMTP_HabilitarTLS VARCHAR(1) CHECK (length(SMTP_HabilitarTLS) <= 1),
    Versao_Sistema VARCHAR(20) CHECK (length(Versao_Sistema) <= 20)
);

-- One row per imported spool-file copy, written in the same transaction as its job rows: a
-- copy whose import committed but whose file could not be deleted is recognised by its hash
-- and never imported twice.
CREATE TABLE Importacao_Lote (
    Lote_Hash VARCHAR(64) NOT NULL PRIMARY KEY CHECK (length(Lote_Hash) <= 64),
    Lote_Data_Hora TEXT NOT NULL
        CHECK (Lote_Data_Hora GLOB '[0-9][0-9][0-9][0-9]-[0-1][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]'),
    Lote_Linhas INTEGER NOT NULL
);
-- Batches not seen for a while are deleted after each import (JobStore); this index keeps
-- that delete from reading the whole table.
CREATE INDEX importacao_lote_data_idx ON Importacao_Lote (Lote_Data_Hora);
