/**
 * \file sorvan.h
 * Sorvan: CD/DVD recording, grabbing and mastering.
 * The flat C interface of libsorvan.
 *
 * Every export is a plain C function with the caller-cleans-up calling
 * convention. Exports that can fail return an int32 status (EN_*) and take,
 * right after their first parameter, the trailing error parameters
 * ("ErrorReturn"):
 *
 *   char*            errorText        receives the message of a failure
 *                                     (strncpy semantics: no terminating NUL
 *                                     when the text fills the buffer)
 *   int32_t          errorTextLength  characters that may be written
 *   int32_t*         osError          receives the OS error of EN_WIN32_ERROR
 *   ScsiFailureInfo* failure          zeroed on entry; filled on
 *                                     EN_SCSI_COMMAND_FAILED (device exports
 *                                     only; the file-tree exports take the
 *                                     first three parameters)
 *
 * On success errorText and osError are left untouched. The ordinal of each
 * export is fixed and noted beside its prototype.
 *
 * Every multi-byte integer of the records below is little-endian; they are
 * declared as plain fixed-width integers, which is why the header requires a
 * little-endian target.
 */
#ifndef SORVAN_H
#define SORVAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
/* The library itself is built with SORVAN_EXPORTS defined. */
#if defined(SORVAN_EXPORTS)
#define SORVAN_API __declspec(dllexport)
#else
#define SORVAN_API __declspec(dllimport)
#endif
#define SORVAN_CDECL __cdecl
#else
#define SORVAN_API __attribute__((visibility("default")))
#define SORVAN_CDECL
#endif

#if defined(__GNUC__) || defined(__clang__)
#define SORVAN_PACKED __attribute__((packed))
#else
#define SORVAN_PACKED
#endif

#ifdef __cplusplus
#define SORVAN_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define SORVAN_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the records of sorvan.h are little-endian: this target is not supported"
#endif
#endif

/* ------------------------------------------------------------------------ */
/* Version                                                                  */
/* ------------------------------------------------------------------------ */

/** The value Sorvan_GetVersion returns. */
#define SORVAN_VERSION 0x20030106u

/**
 * Size of every path and name buffer of the interface (track list file
 * names, the buffers of Sorvan_ISO9660JolietFileTree_GetNames): 259
 * characters and the terminating NUL.
 */
#define SORVAN_PATH_BUFFER_SIZE 260

/* ------------------------------------------------------------------------ */
/* Status codes                                                             */
/* ------------------------------------------------------------------------ */

/** Status codes returned by every export. */
enum {
    EN_SUCCESS = 0,
    EN_INVALID_PARAMETER = 2,
    EN_INTERNAL_ERROR = 3,
    EN_OUT_OF_MEMORY = 4,
    EN_WIN32_ERROR = 5,
    EN_ASPI_ERROR = 6,
    EN_DEVICE_NOT_READY = 7,
    EN_SCSI_COMMAND_FAILED = 8,
    EN_WRONG_DEVICE_TYPE = 9,
    EN_UNEXPECTED_RESULT = 10,
    EN_BUFFER_UNDERRUN = 11,
    EN_UNKNOWN_ERROR = 12,
    EN_CANCELLED = 14,
    EN_NAME_TOO_LONG = 15,
    EN_NOT_IMPLEMENTED = 16
};

/* ------------------------------------------------------------------------ */
/* Events                                                                   */
/* ------------------------------------------------------------------------ */

/**
 * Event codes passed to an EventCallback. The two pointers are valid only
 * during the call; what they address is noted per code ("-" is null).
 */
enum {
    /** file tree: the node's absolute path ("/" root, ":" library-made) */
    SORVAN_EVENT_NODE_CREATED = 0,
    SORVAN_EVENT_NODE_DELETING = 1,             /**< file tree: the node's path  */
    SORVAN_EVENT_ENTRY_SKIPPED = 2,             /**< file tree: entry skipped    */
    SORVAN_EVENT_WRITE_PARAMETERS_SET = 3,      /**< writer: -, -                */
    SORVAN_EVENT_SIZE_KNOWN = 4,                /**< writer: int64 bytes, int64 sectors */
    SORVAN_EVENT_CACHE_FILLING = 5,             /**< writer: int32 time-out in ms, - */
    SORVAN_EVENT_CACHE_FILLED = 6,              /**< writer: -, -; writing starts */
    SORVAN_EVENT_FLUSHING = 7,                  /**< writer: -, -; all data written */
    SORVAN_EVENT_FINISHED = 8,                  /**< writer: -, -                */
    SORVAN_EVENT_DEVICE_FOUND = 9,              /**< discovery: DEVICE_ADDRESS, - */
    SORVAN_EVENT_GRAB_PROGRESS = 10,            /**< grabbing: total sectors, sectors done */
    SORVAN_EVENT_WRITE_PROGRESS = 11,           /**< writer: int64 track sectors, int64 written */
    SORVAN_EVENT_DRIVE_BUFFER = 12,             /**< writer: uint32 length, uint32 free bytes */
    SORVAN_EVENT_CD_TRACK_BEGIN = 13,           /**< CD image: before a track    */
    SORVAN_EVENT_CD_TRACK_END = 14,             /**< CD image: after a track     */
    SORVAN_EVENT_DVD_PART_CREATED = 15,         /**< DVD image: int32 part index, int32 parts */
    SORVAN_EVENT_DVD_PART_DONE = 16,            /**< DVD image: int32 part index, int32 parts */
    SORVAN_EVENT_BLOCK_REPLACED = 17,           /**< grabbing: an unreadable block was replaced */
    SORVAN_EVENT_CHUNK_REREAD = 18,             /**< grabbing: a chunk is re-read block by block */
    SORVAN_EVENT_DVD_PLUS_RW_FORMAT_BEGIN = 19, /**< drive preparation: -, - */
    SORVAN_EVENT_DVD_PLUS_RW_FORMAT_END = 20,   /**< drive preparation: -, - */
    SORVAN_EVENT_DVD_RAM_FORMAT_BEGIN = 21,     /**< drive preparation: -, - */
    SORVAN_EVENT_DVD_RAM_FORMAT_END = 22,       /**< drive preparation: -, - */
    SORVAN_EVENT_RUN_OUT_LEFT_OUT = 4100,       /**< grabbing, verify: int32 first LBA left out, uint32 blocks (2) */
    SORVAN_EVENT_VERIFY_PROGRESS = 4101,        /**< verify: int64 sectors to compare, int64 compared */
    /**
     * writer: int32 address of the first sector not written, int64 sectors
     * the burn wrote (gaps included); raised once when a cancel has stopped
     * the writing, before the failure path flushes and ejects the disc
     */
    SORVAN_EVENT_BURN_CANCELLED = 4700
};

/**
 * The caller's receiver of events: called synchronously on the working
 * thread with the event code, the caller's 32-bit context unchanged and two
 * event-specific pointers.
 *
 * The context is 32 bits wide on every target, as the interface fixes it:
 * a 64-bit caller cannot pass a pointer through it. Pass an index into a
 * table of your own instead, and never cast a pointer into the context:
 *
 * \code
 * struct Burn { long long written, total; };
 * static struct Burn g_burns[8];        // the caller's own state
 *
 * static void on_event(int32_t code, uint32_t context, void* first, void* second)
 * {
 *     struct Burn* burn = &g_burns[context];   // the index given below
 *     if (code == SORVAN_EVENT_WRITE_PROGRESS) {
 *         burn->total = *(const int64_t*)first;
 *         burn->written = *(const int64_t*)second;
 *     }
 * }
 *
 * // slot 3 of g_burns receives this handle's events
 * Sorvan_CdvdBurnerGrabber_Create(&handle, text, sizeof text - 1, &osError, &failure,
 *                                 on_event, 3, 0, 0, 0, 0, 0);
 * \endcode
 *
 * examples/burn_folder.c does the same in a whole program.
 */
typedef void(SORVAN_CDECL* EventCallback)(int32_t eventCode, uint32_t context, void* first, void* second);

/* ------------------------------------------------------------------------ */
/* Disc types (Sorvan_CdvdBurnerGrabber_GetInsertedDiscType)                */
/* ------------------------------------------------------------------------ */

enum {
    SORVAN_DISC_NONE = 0,        /**< no disc, unknown profile or query failed */
    SORVAN_DISC_CD_ROM = 1,      /**< profile 0008h */
    SORVAN_DISC_CD_R = 2,        /**< 0009h */
    SORVAN_DISC_CD_RW = 3,       /**< 000Ah */
    SORVAN_DISC_DVD_ROM = 4,     /**< 0010h */
    SORVAN_DISC_DVD_R = 5,       /**< 0011h, sequential recording */
    SORVAN_DISC_DVD_RAM = 6,     /**< 0012h */
    SORVAN_DISC_DVD_RW_RO = 7,   /**< 0013h, restricted overwrite */
    SORVAN_DISC_DVD_RW_SEQ = 8,  /**< 0014h, sequential recording */
    SORVAN_DISC_DVD_PLUS_RW = 9, /**< 001Ah */
    SORVAN_DISC_DDCD_ROM = 10,   /**< 0020h */
    SORVAN_DISC_DDCD_R = 11,     /**< 0021h */
    SORVAN_DISC_DDCD_RW = 12,    /**< 0022h */
    SORVAN_DISC_DVD_PLUS_R = 13  /**< 001Bh */
};

/* ------------------------------------------------------------------------ */
/* Caller-visible records (byte-packed, exact sizes)                        */
/* ------------------------------------------------------------------------ */

/** The record a failed SCSI command leaves behind: 54 bytes, byte-packed. */
typedef struct ScsiFailureInfo {
    uint8_t isPresent;         /**<  0: 1 when a command failure was recorded */
    uint8_t cdbLength;         /**<  1: 6, 10 or 12 */
    uint8_t cdb[16];           /**<  2: the failed CDB, zero beyond its length */
    uint8_t senseLength;       /**< 18: always 14 */
    uint8_t sense[32];         /**< 19: the first 14 sense bytes, rest zero */
    uint8_t aspiStatus;        /**< 51: request status */
    uint8_t targetStatus;      /**< 52: 2 = CHECK CONDITION, 8 = BUSY */
    uint8_t hostAdapterStatus; /**< 53 */
} ScsiFailureInfo;

/**
 * A device as discovery reports it (event 9): 5 bytes. Bytes 1 to 4, in
 * order, are the address arguments of Sorvan_CdvdBurnerGrabber_Create.
 */
typedef struct DEVICE_ADDRESS {
    uint8_t addressKind; /**< 0: always 1 */
    uint8_t portId;      /**< 1: host adapter number */
    uint8_t pathId;      /**< 2: always 0 */
    uint8_t targetId;    /**< 3 */
    uint8_t lun;         /**< 4: always 0 */
} DEVICE_ADDRESS;

/** Sorvan_CdvdBurnerGrabber_GetTrackInformation: 28 bytes. */
typedef struct TRACK_INFORMATION {
    uint8_t isValid;                    /**<  0: 1 when the query succeeded */
    uint8_t trackNumber;                /**<  1 */
    uint8_t sessionNumber;              /**<  2 */
    uint8_t trackMode;                  /**<  3 */
    uint8_t isCopy;                     /**<  4 */
    uint8_t isDamage;                   /**<  5 */
    uint8_t dataMode;                   /**<  6 */
    uint8_t isFixedPacket;              /**<  7 */
    uint8_t isPacket;                   /**<  8: packet/incremental */
    uint8_t isBlank;                    /**<  9 */
    uint8_t isReservedTrack;            /**< 10 */
    uint8_t isNextWritableAddressValid; /**< 11 */
    int32_t trackStartAddress;          /**< 12 */
    int32_t nextWritableAddress;        /**< 16 */
    int32_t freeBlocks;                 /**< 20 */
    int32_t fixedPacketSize;            /**< 24 */
} TRACK_INFORMATION;

/**
 * Sorvan_CdvdBurnerGrabber_GetDiscInformation: 33 bytes. The four-byte
 * fields are the drive's bytes copied unchanged (big-endian).
 */
typedef struct DISC_INFORMATION {
    uint8_t isValid;                     /**<  0: 1 when the query succeeded */
    uint8_t discStatus;                  /**<  1 */
    uint8_t lastSessionState;            /**<  2 */
    uint8_t isErasable;                  /**<  3 */
    uint8_t firstTrackNumber;            /**<  4 */
    uint8_t numberOfSessions;            /**<  5: low byte */
    uint8_t firstTrackInLastSession;     /**<  6: low byte */
    uint8_t lastTrackInLastSession;      /**<  7: low byte */
    uint8_t isUnrestrictedUse;           /**<  8 */
    uint8_t isDiscBarCodeValid;          /**<  9 */
    uint8_t isDiscIdentificationValid;   /**< 10 */
    uint8_t discType;                    /**< 11 */
    uint8_t discIdentification[4];       /**< 12: big-endian */
    uint8_t lastSessionLeadInStart[4];   /**< 16: big-endian */
    uint8_t lastPossibleLeadOutStart[4]; /**< 20: big-endian */
    uint8_t discBarCode[8];              /**< 24 */
    uint8_t numberOfOpcEntries;          /**< 32 */
} DISC_INFORMATION;

/**
 * One full-TOC descriptor (READ TOC/PMA/ATIP format 2), stored unchanged:
 * 11 bytes.
 */
typedef struct FULL_TOC_DESCRIPTOR {
    uint8_t sessionNumber; /**<  0 */
    uint8_t adrControl;    /**<  1: ADR bits 4-7, CONTROL bits 0-3 */
    uint8_t tno;           /**<  2 */
    uint8_t point;         /**<  3 */
    uint8_t min;           /**<  4 */
    uint8_t sec;           /**<  5 */
    uint8_t frame;         /**<  6 */
    uint8_t zero;          /**<  7 */
    uint8_t pmin;          /**<  8 */
    uint8_t psec;          /**<  9 */
    uint8_t pframe;        /**< 10 */
} FULL_TOC_DESCRIPTOR;

/** One track of TOC_INFORMATION: 30 bytes. */
typedef struct SORVAN_PACKED TOC_TRACK_ENTRY {
    uint8_t isValid;                /**<  0: 1 */
    uint8_t trackNumber;            /**<  1: the descriptor's POINT */
    uint8_t sessionNumber;          /**<  2 */
    int32_t firstLBA;               /**<  3 */
    uint8_t firstMSF[3];            /**<  7: minute, second, frame (binary) */
    int32_t lastLBA;                /**< 10: inclusive */
    uint8_t lastMSF[3];             /**< 14: FF FF FF when not expressible */
    uint8_t isADR2;                 /**< 17 */
    uint8_t isADR3;                 /**< 18 */
    uint8_t isFourChannel;          /**< 19 */
    uint8_t isPreEmphasis;          /**< 20 */
    uint8_t isData;                 /**< 21 */
    uint8_t isAudio;                /**< 22 */
    uint8_t isDigitalCopyPermitted; /**< 23 */
    uint8_t dataMode;               /**< 24: 0 audio; 1, 2 (or 3) for data */
    uint8_t mode2Form;              /**< 25: 1 or 2 for Mode 2, else 0 */
    int32_t blockSize;              /**< 26: 2352, 2048, 2324 or 0 */
} TOC_TRACK_ENTRY;

/** Sorvan_CdvdBurnerGrabber_GetTOCInformation: 5212 bytes. */
typedef struct SORVAN_PACKED TOC_INFORMATION {
    uint8_t isValid;                           /**<    0: 1 once filled */
    uint8_t medium;                            /**<    1: 0 CD, 1 DVD */
    uint8_t reserved[7];                       /**<    2 */
    uint8_t numberOfSessions;                  /**<    9 */
    uint8_t numberOfTracks;                    /**<   10: entries of tracks[] in use */
    uint8_t numberOfDescriptors;               /**<   11: entries of descriptors[] in use */
    TOC_TRACK_ENTRY tracks[100];               /**<   12 */
    FULL_TOC_DESCRIPTOR trackDescriptors[100]; /**< 3012: the one track n was made from */
    FULL_TOC_DESCRIPTOR descriptors[100];      /**< 4112: all, in the drive's order */
} TOC_INFORMATION;

/**
 * The canonical 44-byte RIFF/WAVE header of audio tracks: 16-bit stereo PCM
 * at 44100 Hz.
 */
typedef struct WAVE_FILE_HEADER {
    char riff[4];              /**<  0: "RIFF" */
    uint32_t riffSize;         /**<  4 */
    char wave[4];              /**<  8: "WAVE" */
    char fmt[4];               /**< 12: "fmt " */
    uint32_t fmtSize;          /**< 16: 16 */
    uint16_t formatTag;        /**< 20: 1 (PCM) */
    uint16_t channels;         /**< 22: 2 */
    uint32_t samplesPerSecond; /**< 24: 44100 */
    uint32_t bytesPerSecond;   /**< 28: 176400 */
    uint16_t blockAlign;       /**< 32: 4 */
    uint16_t bitsPerSample;    /**< 34: 16 */
    char data[4];              /**< 36: "data" */
    uint32_t dataSize;         /**< 40 */
} WAVE_FILE_HEADER;

/**
 * The session-at-once track list of Sorvan_CdvdBurnerGrabber_SessionAtOnce:
 * a count and 100 records of 286 bytes, 28,604 bytes in all.
 *
 * The last three fields of a record are the library's working fields. The
 * record has room for 32-bit values only, so on 64-bit targets the library
 * stores a 32-bit cookie there and keeps the real object pointers beside the
 * list for the duration of the call; their values mean nothing to the
 * caller, before or after the call.
 */
#define SORVAN_MAX_SESSION_TRACKS 100

/** One track of a session-at-once track list: 286 bytes. */
typedef struct SORVAN_PACKED SESSION_AT_ONCE_TRACK {
    uint8_t isAudio;                        /**<   0: written by the library: a wave file */
    uint8_t isXA;                           /**<   1: written by the library: Mode 2 Form 1 */
    int32_t lengthInSectors;                /**<   2: written by the library */
    int32_t extraPreGap;                    /**<   6: sectors added to the 150-sector pre-gap */
    int32_t postGap;                        /**<  10: zero sectors after the track (600 for the last) */
    char fileName[SORVAN_PATH_BUFFER_SIZE]; /**<  14: NUL-terminated path of the source file */
    uint32_t m__PVOID__File;                /**< 274: library cookie */
    uint32_t m__PVOID__Tree;                /**< 278: library cookie */
    uint32_t m__PVOID__BackSideTree;        /**< 282: library cookie */
} SESSION_AT_ONCE_TRACK;

/** The session-at-once track list: a count and 100 records, 28,604 bytes. */
typedef struct SORVAN_PACKED SESSION_AT_ONCE_TRACK_LIST {
    int32_t trackCount;                                      /**< 0: 1 to 100 */
    SESSION_AT_ONCE_TRACK tracks[SORVAN_MAX_SESSION_TRACKS]; /**< 4 + 286 k */
} SESSION_AT_ONCE_TRACK_LIST;

SORVAN_STATIC_ASSERT(sizeof(ScsiFailureInfo) == 54, "ScsiFailureInfo is 54 bytes");
SORVAN_STATIC_ASSERT(sizeof(DEVICE_ADDRESS) == 5, "DEVICE_ADDRESS is 5 bytes");
SORVAN_STATIC_ASSERT(sizeof(TRACK_INFORMATION) == 28, "TRACK_INFORMATION is 28 bytes");
SORVAN_STATIC_ASSERT(sizeof(DISC_INFORMATION) == 33, "DISC_INFORMATION is 33 bytes");
SORVAN_STATIC_ASSERT(sizeof(FULL_TOC_DESCRIPTOR) == 11, "FULL_TOC_DESCRIPTOR is 11 bytes");
SORVAN_STATIC_ASSERT(sizeof(TOC_TRACK_ENTRY) == 30, "TOC_TRACK_ENTRY is 30 bytes");
SORVAN_STATIC_ASSERT(sizeof(TOC_INFORMATION) == 5212, "TOC_INFORMATION is 5212 bytes");
SORVAN_STATIC_ASSERT(sizeof(WAVE_FILE_HEADER) == 44, "WAVE_FILE_HEADER is 44 bytes");
SORVAN_STATIC_ASSERT(sizeof(SESSION_AT_ONCE_TRACK) == 286, "SESSION_AT_ONCE_TRACK is 286 bytes");
SORVAN_STATIC_ASSERT(sizeof(SESSION_AT_ONCE_TRACK_LIST) == 28604, "SESSION_AT_ONCE_TRACK_LIST is 28604 bytes");

/* ------------------------------------------------------------------------ */
/* General (1000-1002)                                                      */
/* ------------------------------------------------------------------------ */

/** 1000: always SORVAN_VERSION (0x20030106). */
SORVAN_API uint32_t SORVAN_CDECL Sorvan_GetVersion(void);

/**
 * 1001: reports every device whose peripheral type is deviceType (0xFF: any;
 * 5: CD/DVD) with event 9; stopAtFirst 1 stops after the first. Returns the
 * number of devices reported.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FindDevice(uint8_t deviceType, uint8_t stopAtFirst, EventCallback callback, uint32_t context);

/**
 * 1002: destroys the device handle or file tree held in *object, if any,
 * and sets *object to NULL.
 */
SORVAN_API void SORVAN_CDECL Sorvan_Destroy(void** object);

/* ------------------------------------------------------------------------ */
/* Status and sense names (4300-4304)                                       */
/* The words the sorvan tool prints for a failure, for callers that report  */
/* failures themselves. No handle; safe on any thread. The strings that are */
/* returned are static: they are never released.                            */
/* ------------------------------------------------------------------------ */

/**
 * 4300: the status code's name as this header spells it
 * ("EN_SCSI_COMMAND_FAILED"); "EN_?" for a code the library does not know.
 */
SORVAN_API const char* SORVAN_CDECL Sorvan_GetStatusName(int32_t status);

/** What Sorvan_DescribeSense describes. */
enum {
    SORVAN_SENSE_TEXT_FULL = 0,       /**< "NOT READY, MEDIUM NOT PRESENT - TRAY OPEN" */
    SORVAN_SENSE_TEXT_KEY = 1,        /**< "NOT READY"; "SENSE KEY Ch" for a key without a name */
    SORVAN_SENSE_TEXT_ADDITIONAL = 2, /**< "MEDIUM NOT PRESENT - TRAY OPEN"; empty when unnamed */
    SORVAN_SENSE_TEXT_PLAIN = 3       /**< "the tray is open and empty"; empty when nothing is plainer */
};

/**
 * 4301: the decoded sense, as MMC and SPC name the key and the additional
 * sense code (what: SORVAN_SENSE_TEXT_*; the full text says "no name for
 * this ASC/ASCQ" for a pair the table lacks), or what it means in plain
 * words. Writes at most textLength - 1 characters and a NUL into text, as
 * snprintf does, and returns the length of the whole text (without the
 * NUL), so that a caller can ask with textLength 0 (text may then be NULL)
 * and call again with room enough; -1 for an unknown what.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_DescribeSense(
    uint8_t senseKey, uint8_t asc, uint8_t ascq, int32_t what, char* text, int32_t textLength);

/**
 * 4302: the failed command of a ScsiFailureInfo as the tool prints it:
 * operation code and name, the sense triple and its decoded names
 * ("command 43h READ TOC/PMA/ATIP, sense 2/3A/02: NOT READY, MEDIUM NOT
 * PRESENT - TRAY OPEN"). Text and result as Sorvan_DescribeSense; 0 and an
 * empty text when failure is NULL or its isPresent is 0.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_DescribeFailure(const ScsiFailureInfo* failure, char* text, int32_t textLength);

/**
 * 4303: what the status means, in plain lower-case words ("the drive
 * refused a command"); "unknown status" for a code the library does not
 * know.
 */
SORVAN_API const char* SORVAN_CDECL Sorvan_GetStatusMeaning(int32_t status);

/** 4304: the MMC name of an operation code ("READ TOC/PMA/ATIP"); NULL for one without a name. */
SORVAN_API const char* SORVAN_CDECL Sorvan_GetCommandName(uint8_t operationCode);

/**
 * 4305: why the host adapter portId has no device: the SORVAN_DEVICES entry
 * it was made from and what went wrong opening it (for an iSCSI drive,
 * libiscsi's own text, passwords hidden: "connection refused", "Target not
 * found", "Authentication failure", a LUN the target does not have; or that
 * the library was built without iSCSI). Empty for an adapter with a device
 * and for a port there is no adapter at. Text and result as
 * Sorvan_DescribeSense.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_GetAdapterProblem(uint8_t portId, char* text, int32_t textLength);

/* ------------------------------------------------------------------------ */
/* ISO 9660 / Joliet file tree (2000-2018)                                  */
/* A tree is a void* made by Sorvan_ISO9660JolietFileTree_Create; a node is */
/* a void* valid until it is removed or its tree destroyed (NULL: the root  */
/* where a parent is expected).                                             */
/* ------------------------------------------------------------------------ */

/** 2000: joliet nonzero makes an ISO 9660 + Joliet tree. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Create(void** tree, char* errorText, int32_t errorTextLength, int32_t* osError,
    EventCallback callback, uint32_t context, uint8_t continueOnError, uint8_t lockFiles, int32_t joliet);

/**
 * 2001: adds a file or directory (absolutePath), or an empty directory
 * (absolutePath NULL, newName set), under *parent (NULL: the root). The
 * date selector picks the file time: 0 creation, 1 last access, other: last
 * write. A directory is added with everything below it; each entry raises
 * event 0 with its path. Names stay unique within a directory: an entry
 * whose ISO 9660 or Joliet name another entry there has gets a numbered
 * form of it, "~N" before the extension (PHOTO~1.JPG). A file larger than
 * one extent (4,294,967,295 bytes) is refused with EN_INVALID_PARAMETER.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Add(void* tree, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* absolutePath, const char* newName, int32_t dateSelector, void** parent);

/** 2002: the greatest level of any node ever added (root 1), 0 if none. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetLevel(void* tree);

/** 2003 */
SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetRoot(void* tree);

/** 2004 */
SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetFirstKid(void* tree, void* node);

/** 2005: the kid after kid (the first kid for a NULL kid), or NULL. */
SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetNextKid(void* tree, void* parent, void* kid);

/** 2006: NULL for the root. */
SORVAN_API void* SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetParent(void* tree, void* node);

/** 2007: Windows file attributes (0x10 for directories). */
SORVAN_API uint32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetAttributes(void* tree, void* node);

/** 2008: low 32 bits of the bytes of a file or of all files below a directory. */
SORVAN_API uint32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetNodePowerInUCHARs(void* tree, void* node, uint32_t* high);

/** 2009: three buffers of SORVAN_PATH_BUFFER_SIZE (260) bytes. */
SORVAN_API void SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetNames(
    void* tree, void* node, char* absolutePath, char* longName, char* shortName);

/** 2010: absolutePath is ignored; TRUE when the names were changed. */
SORVAN_API uint8_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetNames(
    void* tree, void* node, const char* absolutePath, const char* longName, const char* shortName);

/** 2011: removes *node and its kids; *node becomes NULL. */
SORVAN_API uint8_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Remove(void* tree, void** node);

/** 2012: builds the image once, starting at block startBlock. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_BuildImage(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, int32_t startBlock, uint32_t ignored, uint8_t isXA, const char* volumeLabel, const char* publisher,
    const char* application);

/** 2013: BuildImage with the other texts of the primary volume descriptor. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_BuildImageEx(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, int32_t startBlock, uint32_t ignored, uint8_t isXA, const char* volumeLabel, const char* publisher,
    const char* application, const char* systemIdentifier, const char* copyrightFile, const char* bibliographicFile,
    const char* creationDate, const char* modificationDate, const char* expirationDate, const char* effectiveDate);

/** 2014: low 32 bits of the image size in bytes (0 before the build). */
SORVAN_API uint32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetSizeInUCHARs(void* tree, uint32_t* high);

/** 2015: reads the next count bytes (0 to 2147483647) of the image. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Read(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, int32_t count, void* buffer);

/** 2016: the next Read starts at the image's first byte. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SeekToBegin(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError);

/** 2017: asks a running Add on another thread to stop. */
SORVAN_API void SORVAN_CDECL Sorvan_ISO9660JolietFileTree_Cancel(void* tree);

/**
 * 2018: whether Add walks into symbolic links found inside directories
 * (followLinks 1, the default) or leaves them out, reporting each with
 * event 2 (0). A path given to Add is followed either way. A link that
 * leads back to a directory being walked is always left out and reported.
 */
SORVAN_API void SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetFollowLinks(void* tree, uint8_t followLinks);

/**
 * 4700: the directory whose entries the caller adds one by one with Add
 * (a directory's contents put at the image's root): while it is set, a
 * link found below that leads back to it is left out and reported with
 * event 2, as one to a directory being walked is. NULL clears it.
 * EN_WIN32_ERROR when the directory cannot be found.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetSourceDirectory(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, const char* absolutePath);

/** Image option: Rock Ridge; 0 none (the default), 1 as found, 2 rationalised (uid and gid 0, modes anyone may read). */
#define SORVAN_IMAGE_OPTION_ROCK_RIDGE 1
/** Image option: ISO 9660 level; 1 or 2 one extent per file (the default), 3 files of 4 GiB and more in several extents. */
#define SORVAN_IMAGE_OPTION_ISO_LEVEL 2
/** Image option: 1 takes source paths of any length the system takes (not on Windows, which limits them itself). */
#define SORVAN_IMAGE_OPTION_LONG_PATHS 3
/** Image option: 1 lets a volume text as long as its field (a 32-character label) fill it. */
#define SORVAN_IMAGE_OPTION_FULL_FIELD_TEXTS 4
/**
 * Image option: 1 limits Joliet paths to 255 characters counted from the
 * image's root (separators included, a file's ";1" not) instead of source
 * paths to 129 characters, and shortens names too long for a record (110
 * characters) to their start and extension.
 */
#define SORVAN_IMAGE_OPTION_JOLIET_LONG 5

/**
 * 4250: sets an option of the image a tree makes, before anything is added
 * to it. With Rock Ridge (RRIP 1.12) every record carries the POSIX mode,
 * owner, times and full name; symbolic links found in directories are
 * recorded as links unless Sorvan_ISO9660JolietFileTree_SetFollowLinks
 * follows them (a path given to Add that is a link, too), FIFOs and device
 * nodes as what they are. EN_INVALID_PARAMETER for an unknown option or
 * value, or for a tree that has nodes already.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetImageOption(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, int32_t option, int32_t value);

/** El Torito platform of a BIOS boot entry: 80x86. */
#define SORVAN_BOOT_PLATFORM_BIOS 0x00
/** El Torito platform of a UEFI boot entry. */
#define SORVAN_BOOT_PLATFORM_EFI 0xEF

/**
 * 4251: adds an El Torito boot entry (no emulation) for the file at
 * imagePath in the image ("/"-separated names as added, found when the
 * image is built). platform: SORVAN_BOOT_PLATFORM_BIOS or _EFI.
 * loadSectors: 512-byte sectors a BIOS loads (0: 4 for BIOS; for UEFI the
 * whole image). bootInfoTable 1 patches the boot information table (bytes
 * 8 to 63: the primary volume descriptor's block, the image's block and
 * length, the checksum of its 32-bit words from byte 64) into the image's
 * copy of the file, which must then be at most 32 MiB. The first entry is
 * the catalogue's default entry, each further one has a section of its
 * own. At most 16 entries.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_AddBootEntry(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, int32_t platform, const char* imagePath, int32_t loadSectors, uint8_t bootInfoTable);

/**
 * 4252: where the boot catalogue of an image with boot entries appears: a
 * file of 2048 bytes at catalogPath in the image (its directories made as
 * needed when the image is built), or nowhere for NULL or "" (the default).
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_SetBootCatalog(
    void* tree, char* errorText, int32_t errorTextLength, int32_t* osError, const char* catalogPath);

/**
 * 4253: the names a node carries in the image: its ISO 9660 identifier
 * (";1" included for a file) and, in a Joliet tree, its Joliet identifier
 * in UTF-8 (empty otherwise), each NUL-terminated and cut to its buffer.
 * After BuildImage these are the names the image holds (numbered where
 * two would be alike); before it, the names before that numbering. The
 * Rock Ridge name is the long name of GetNames. 0 for a NULL tree or node
 * or a buffer that is NULL or of no length, 1 otherwise.
 */
SORVAN_API uint8_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_GetImageNames(
    void* tree, void* node, char* isoName, int32_t isoNameLength, char* jolietName, int32_t jolietNameLength);

/* ------------------------------------------------------------------------ */
/* Device handle (3000, 3031, 3032)                                         */
/* A handle is a void* made by Sorvan_CdvdBurnerGrabber_Create.             */
/* ------------------------------------------------------------------------ */

/** 3000: opens the device at the address discovery reported; cacheSizeInMB 0 means 64. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Create(void** handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, EventCallback callback, uint32_t context, uint8_t portId, uint8_t pathId, uint8_t targetId, uint8_t lun,
    int32_t cacheSizeInMB);

/** 3031: the disc type (SORVAN_DISC_*), 0 when the drive cannot say. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetInsertedDiscType(void* handle);

/** 3032: asks the running operation on another thread to stop. */
SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Cancel(void* handle);

/* ------------------------------------------------------------------------ */
/* Drive query and control (3001-3008, 3015-3023, 3033, 3034, 3036)         */
/* ------------------------------------------------------------------------ */

/** 3001: vendor (at least 9 chars), product (17), revision (5), buffer size in bytes. */
SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetDeviceInformation(
    void* handle, char* vendor, char* product, char* revision, int32_t* bufferSize);

/** 3002: capability flags read when the handle was created. */
SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormats(void* handle, uint8_t* cdrRead, uint8_t* cdrwRead,
    uint8_t* dvdRomRead, uint8_t* dvdrRead, uint8_t* dvdRamRead, uint8_t* testWrite, uint8_t* cdrWrite, uint8_t* cdrwWrite,
    uint8_t* dvdrWrite, uint8_t* dvdRamWrite);

/** 3036 */
SORVAN_API void SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSupportedMediaFormatsEx(
    void* handle, uint8_t* dvdPlusRwFeature, uint8_t* dvdPlusRFeature, uint8_t* dvdPlusRwWrite, uint8_t* dvdPlusRWrite);

/** 3003 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TestUnitReady(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/** 3004: buffer-underrun protection. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetBUP(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t* enabled, uint8_t* supported);

/** 3005: bit 0 of enable is used. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SetBUP(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, uint8_t enable);

/** 3006: speeds in kB/s. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetSpeeds(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t* currentRead, int32_t* maximumRead, int32_t* currentWrite, int32_t* maximumWrite);

/** 3007: speeds in kB/s; the low 16 bits are sent. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SetSpeeds(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t readSpeed, int32_t writeSpeed);

/** 3008: power calibration. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SendOPC(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/** 3015 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_CloseSession(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/** 3016 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Eject(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/** 3017 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Load(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/** 3018 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Blank(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, uint8_t blankingType);

/** 3019: record->isValid is 0 when the query failed. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetTrackInformation(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t trackNumber, TRACK_INFORMATION* trackInformation);

/** 3020: record->isValid is 0 when the query failed. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetDiscInformation(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, DISC_INFORMATION* discInformation);

/** 3021 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GetTOCInformation(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, TOC_INFORMATION* tocInformation);

/**
 * 3022: cooked reading; raw 2352-byte sectors; raw + 16 Q bytes;
 * raw + 96 P-W bytes; Q alone; P-W alone.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ProbeSupportedReadModes(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* cooked, uint8_t* raw, uint8_t* rawWithQ, uint8_t* rawWithPW, uint8_t* qOnly,
    uint8_t* pwOnly);

/** 3023: track-at-once; session-at-once; raw + 16 P-Q; raw + 96 P-W. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ProbeSupportedWriteModes(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* trackAtOnce, uint8_t* sessionAtOnce, uint8_t* raw16, uint8_t* raw96);

/** 3033: locks the tray. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Lock(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/** 3034: releases the tray. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_Release(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure);

/* ------------------------------------------------------------------------ */
/* Recording (3009-3012)                                                    */
/* isXA, testWrite, multiSession: 0/1; intervals in seconds, 0 = never.     */
/* ------------------------------------------------------------------------ */

/**
 * 3009: burns the built image of a file tree track-at-once; the tree's
 * files are read while the drive writes. Events, in order: 3 (write
 * parameters set), 4 (int64 bytes, int64 sectors), 5 (cache filling),
 * 6 (writing starts), 11 every progressIntervalSeconds (0: none) and 12
 * every bufferIntervalSeconds, 7 (all data written), 8 (finished); a burn
 * shorter than the interval raises no event 11. A drive with
 * buffer-underrun protection pauses while a slow source is waited for; one
 * without it fails the burn with EN_BUFFER_UNDERRUN when the cache runs
 * empty. The session stays open (Sorvan_CdvdBurnerGrabber_CloseSession).
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromTree(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* tree, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/**
 * 3010: burns a file as 3009 burns a tree; a name containing ".wav" (any
 * case) is an audio track. A file whose size is not a whole number of
 * sectors has its last sector padded with zeros; it is written and
 * counted in event 4.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* fileName, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/**
 * 3011: burns sizeHigh:sizeLow bytes read sequentially from the caller's
 * open file or pipe handle; the library reads a duplicate of it and the
 * caller keeps (and closes) its own handle. Outside Windows the handle is
 * an open file descriptor cast to a pointer, (void*)(intptr_t)fd; the
 * library reads its own duplicate and never closes, repositions or sizes
 * the caller's descriptor. A descriptor that is not open fails with
 * EN_WIN32_ERROR and osError EBADF.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromPipe(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* pipeHandle, uint32_t sizeLow, uint32_t sizeHigh, uint8_t isXA, uint8_t testWrite,
    uint8_t multiSession, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/**
 * 3012: burns a whole session from the track list, written at once from
 * one cue sheet, and closes it. The caller fills fileName, extraPreGap and
 * postGap of trackList->trackCount records; the library fills isAudio,
 * isXA and lengthInSectors. Events as for 3009, 4 giving the session's
 * bytes and sectors and 5 raised before each track.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnce(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, uint8_t testWrite,
    uint8_t multiSession, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/* ------------------------------------------------------------------------ */
/* Disc copy: cue sheets and grabbed images back onto blanks (4150-4199)    */
/* ------------------------------------------------------------------------ */

/**
 * 4150: burns a blank CD session-at-once from a cue sheet (the text file
 * disc image tools write): FILE BINARY, MOTOROLA (big-endian samples) or
 * WAVE; TRACK AUDIO, MODE1/2048, MODE1/2352, MODE2/2336 or MODE2/2352;
 * INDEX 00 to 99, PREGAP, POSTGAP, FLAGS DCP 4CH PRE, ISRC and CATALOG.
 * What the sheet says is what goes on the disc: the frame 0 of the first
 * FILE is LBA 0, the first track's 150-sector pre-gap lies before it, and
 * no other gap is added. FILE names are looked up in the sheet's folder.
 * The sheet and its files are checked in full before the drive is touched;
 * a fault gives EN_INVALID_PARAMETER with the line and the cause. Events
 * as for Sorvan_CdvdBurnerGrabber_SessionAtOnce.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceFromCueSheet(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* cueSheet, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/**
 * 4151: checks a cue sheet and its files as 4150 does, without a drive.
 * sectors (when not null) receives the sectors the session takes from LBA
 * -150 up to its lead-out.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CheckCueSheet(
    char* errorText, int32_t errorTextLength, int32_t* osError, const char* cueSheet, int32_t* sectors);

/**
 * 4152: burns a grabbed image, named by its media descriptor file (the
 * ".xmd" of Sorvan_CdvdBurnerGrabber_GrabCD or _GrabDVD) with its data
 * files beside it. A CD image is burned session-at-once onto a blank CD as
 * the source disc was laid out: the tracks' addresses, modes and CONTROL
 * from the descriptor, pre-gaps, index points, ISRCs and the catalog number
 * from the Q sub-channel, every sector written raw (the same 2352 bytes).
 * A CD image of several sessions is burned session after session, each
 * but the last leaving the disc appendable (the last as multiSession says);
 * each later session must lie where a recorder starts it after the one
 * before. A test write tries the first session only. A DVD image is burned as
 * one track of its parts in order, as Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFile
 * burns a file (close the session afterwards). The descriptor and its data
 * files are checked before the drive is touched (EN_INVALID_PARAMETER).
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_BurnImage(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* descriptor, uint8_t testWrite, uint8_t multiSession, uint32_t progressIntervalSeconds,
    uint32_t bufferIntervalSeconds);

/**
 * 4153: checks a grabbed image as 4152 does, without a drive. sectors (when
 * not null) receives, for a CD, the sectors from LBA -150 up to the last
 * session's lead-out, for a DVD its sectors; isDvd (when not null) 1 for a DVD image.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CheckImage(
    char* errorText, int32_t errorTextLength, int32_t* osError, const char* descriptor, int32_t* sectors, uint8_t* isDvd);

/* ------------------------------------------------------------------------ */
/* Grabbing (3024-3026)                                                     */
/* ------------------------------------------------------------------------ */

/**
 * 3024: one track into a file (audio tracks as wave files). Event 10
 * (total sectors, sectors done) every progressIntervalSeconds; a block that
 * cannot be read fails the grab, or with ignoreErrors is replaced and
 * reported with event 17. A track the disc does not have is refused with
 * EN_INVALID_PARAMETER.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrabTrack(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, uint8_t trackNumber, const char* fileName, int32_t retries, uint8_t ignoreErrors, uint8_t singleBlockReads,
    uint32_t progressIntervalSeconds);

/**
 * 3025: a whole CD into "<baseName>.xmd" and "<baseName>.xmf"; read mode
 * 1 = 2352-byte sectors, 2 = with 16 Q bytes, 3 = with 96 P-W bytes.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrabCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* baseName, int32_t readMode, int32_t retries, uint8_t ignoreErrors, uint8_t singleBlockReads,
    uint32_t progressIntervalSeconds, uint8_t rawErrorRecovery);

/** 3026: a whole DVD into an image split into parts of splitSizeInMB MiB. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrabDVD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* baseName, int32_t splitSizeInMB, int32_t retries, uint8_t ignoreErrors, uint8_t singleBlockReads,
    uint32_t progressIntervalSeconds);

/* ------------------------------------------------------------------------ */
/* Video CD (3027-3030)                                                     */
/* The template images VCD.ISO / SVCD.ISO are read from the current         */
/* directory, else from the library's data folder. Ex: write mode 0 = as    */
/* without Ex, 1 = session-at-once, any other value returns                 */
/* EN_NOT_IMPLEMENTED and does nothing else. The disc must be a blank CD.   */
/* Track-at-once leaves the session open (close it with                     */
/* Sorvan_CdvdBurnerGrabber_CloseSession); session-at-once closes it.       */
/* ------------------------------------------------------------------------ */

/** The write modes of Sorvan_CdvdBurnerGrabber_VCDEx and _SVCDEx. */
enum { SORVAN_VCD_WRITE_MODE_TRACK_AT_ONCE = 0, SORVAN_VCD_WRITE_MODE_SESSION_AT_ONCE = 1 };

/**
 * 3027: burns a Video CD of one MPEG-1 program stream track-at-once. The
 * label is the volume label (its first 32 characters) and the album name
 * (its first 16); volumeNumber of volumeCount numbers the discs of an
 * album. Events as for 3009, per track.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber, uint8_t testWrite,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/** 3028: 3027 with the write mode (SORVAN_VCD_WRITE_MODE_*). */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VCDEx(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t writeMode, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber,
    uint8_t testWrite, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/** 3029: as 3027 for a Super Video CD of an MPEG-2 program stream. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SVCD(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber, uint8_t testWrite,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/** 3030: 3029 with the write mode (SORVAN_VCD_WRITE_MODE_*). */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SVCDEx(void* handle, char* errorText, int32_t errorTextLength, int32_t* osError,
    ScsiFailureInfo* failure, int32_t writeMode, const char* mpegFileName, const char* label, uint16_t volumeCount, uint16_t volumeNumber,
    uint8_t testWrite, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/* ------------------------------------------------------------------------ */
/* Verify (4100-4102, 4600-4601)                                            */
/* A track read back and compared with its source, sector by sector: an     */
/* image file (2048-byte sectors of a data track), a wave file's samples    */
/* (a name holding .wav, any case, as the burn takes it; 2352 bytes a       */
/* sector) or a built tree's image. The source is padded with zeros to      */
/* whole sectors; the track's sectors beyond it (gaps) are not compared.    */
/* A data track written track-at-once ends without its two run-out blocks   */
/* (event 4100). Progress: event 4101. The MD5 and SHA-256 are those of the */
/* compared sectors as read from the disc. A difference fails with          */
/* EN_UNEXPECTED_RESULT naming the first differing LBA and the count; the   */
/* result record is filled then too.                                        */
/* ------------------------------------------------------------------------ */

/** One verified track: 76 bytes, little-endian. */
typedef struct SORVAN_PACKED SORVAN_VERIFY_RESULT {
    uint8_t trackNumber;       /**<  0 */
    uint8_t isAudio;           /**<  1 */
    uint8_t runOutLeftOut;     /**<  2: blocks left out at the track's end (0 or 2) */
    uint8_t reserved;          /**<  3 */
    int32_t firstLBA;          /**<  4 */
    int32_t sectors;           /**<  8: sectors compared (the source's) */
    int32_t trackSectors;      /**< 12: the track's sectors as burned */
    int32_t differingSectors;  /**< 16: including sectors the track lacks or that could not be read */
    int32_t firstDifferingLBA; /**< 20: -1 when none */
    int32_t blockSize;         /**< 24: 2048, 2324 or 2352 */
    uint8_t md5[16];           /**< 28 */
    uint8_t sha256[32];        /**< 44 */
} SORVAN_VERIFY_RESULT;
SORVAN_STATIC_ASSERT(sizeof(SORVAN_VERIFY_RESULT) == 76, "SORVAN_VERIFY_RESULT is 76 bytes");

/** 4100: track trackNumber against an image or wave file. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyTrack(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t trackNumber, const char* fileName, uint32_t progressIntervalSeconds,
    SORVAN_VERIFY_RESULT* result);

/** 4101: track trackNumber against the image of a built tree, from the block it was built to start at when that lies within the track. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyTrackFromTree(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t trackNumber, void* tree, uint32_t progressIntervalSeconds,
    SORVAN_VERIFY_RESULT* result);

/**
 * 4102: a session written at once from trackList, its first track being
 * firstTrack: results has room for trackList->trackCount records. Every
 * track is compared; the failure names the first track that differs.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifySession(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t firstTrack, const SESSION_AT_ONCE_TRACK_LIST* trackList,
    uint32_t progressIntervalSeconds, SORVAN_VERIFY_RESULT* results);

/**
 * 4600: the disc against a cue sheet and the files it names (as 4150 burns
 * it onto a blank): every track of the sheet from its first index (its
 * pre-gap where the sheet gives one, the first track's from LBA 0) up to
 * the next track's first index or the lead-out, audio sectors by their
 * samples, data sectors by their user data (2048 bytes of Mode 1, 2048 or
 * 2324 of Mode 2 as the sector's form says), whatever form the sheet's
 * files hold them in. results has room for resultCount records, one per
 * track of the sheet; tracks (when not null) receives their number, also
 * when there is too little room (EN_INVALID_PARAMETER). The disc's tracks
 * must begin where the sheet puts them (else EN_UNEXPECTED_RESULT). A
 * difference fails with EN_UNEXPECTED_RESULT naming the first track that
 * differs; the records are filled then too. Progress: event 4101.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyCueSheet(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* cueSheet, uint32_t progressIntervalSeconds, SORVAN_VERIFY_RESULT* results,
    int32_t resultCount, int32_t* tracks);

/**
 * 4601: the disc against a grabbed image (the ".xmd" 4152 burns): a CD
 * image's tracks of every session as 4600 compares a cue sheet's, each
 * sector against its raw sector in the image; a DVD image as one track
 * against its parts in order, as 4100 compares a file. results, resultCount
 * and tracks as for 4600.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_VerifyImage(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, const char* descriptor, uint32_t progressIntervalSeconds, SORVAN_VERIFY_RESULT* results,
    int32_t resultCount, int32_t* tracks);

/**
 * 4103: closes the session of a track-at-once burn. finalize 1: as
 * Sorvan_CdvdBurnerGrabber_CloseSession. finalize 0 leaves the disc open
 * for a further session: a DVD+R's session is closed with close function 2
 * (not finalised); on a DVD-R or sequential DVD-RW written incrementally
 * (a multisession burn, or any burn onto one holding sessions) the track
 * and the session are closed, the write parameters' multi-session field
 * saying whether another may follow; CDs and overwritable media as
 * Sorvan_CdvdBurnerGrabber_CloseSession. After a session-at-once burn it
 * does nothing.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_CloseSessionEx(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, uint8_t finalize);

/**
 * 4106: grows the ISO 9660 file system of an overwritable disc (DVD+RW,
 * DVD-RAM, DVD-RW restricted overwrite) in place: tree, built to start after
 * the disc's volume (its volume space size rounded up to 16 blocks) and with
 * that volume imported (4104), is written at its start block, then its
 * volume descriptors over those at block 16, so that the disc reads as the
 * old volume until the new one is written whole.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_GrowInPlaceFromTree(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* tree, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/* ------------------------------------------------------------------------ */
/* Import of an earlier session (4104, 4105)                                */
/* Before BuildImage: the ISO 9660 hierarchy of the session (its Joliet     */
/* names when the tree is a Joliet tree and the volume has them) is put     */
/* into the tree. Its files keep the extents they have: nothing of them is  */
/* written again; its directories are written anew. An entry the tree       */
/* already has at a path (added before the import) stays the tree's: a new  */
/* file replaces an old one, directories of both are merged. excludedPaths: */
/* paths from the root ("docs/old.txt"), one a line, left out (NULL: none). */
/* Build the image to start at the disc's next writable address: its        */
/* volume descriptors then describe the whole volume.                       */
/* ------------------------------------------------------------------------ */

/** 4104: the last session of the disc in the drive; its first block and the volume's size in blocks are returned. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_ImportSession(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* handle, const char* excludedPaths, uint32_t* sessionStart, uint32_t* volumeBlocks);

/** 4105: the session starting at block sessionStart of an image file (block n of the volume is block n of the file). */
SORVAN_API int32_t SORVAN_CDECL Sorvan_ISO9660JolietFileTree_ImportSessionFromImage(void* tree, char* errorText, int32_t errorTextLength,
    int32_t* osError, const char* imageFile, uint32_t sessionStart, const char* excludedPaths, uint32_t* volumeBlocks);

/* ------------------------------------------------------------------------ */
/* Audio CDs: CD-TEXT, gaps, track kinds, audio sector reads (4200-4249)    */
/* ------------------------------------------------------------------------ */

/** CD-TEXT pack types this library writes and reads. */
enum {
    SORVAN_CD_TEXT_TITLE = 0x80,
    SORVAN_CD_TEXT_PERFORMER = 0x81,
    SORVAN_CD_TEXT_SONGWRITER = 0x82,
    SORVAN_CD_TEXT_COMPOSER = 0x83,
    SORVAN_CD_TEXT_ARRANGER = 0x84,
    SORVAN_CD_TEXT_MESSAGE = 0x85,
    SORVAN_CD_TEXT_UPC_ISRC = 0x8E /**< UPC/EAN for track 0, ISRC for a track */
};

/** The most CD-TEXT packs one disc carries here (one block). */
#define SORVAN_CD_TEXT_MAX_PACKS 253

/**
 * One CD-TEXT item: 162 bytes. The text is ISO 8859-1, NUL-terminated;
 * track 0 is the album.
 */
typedef struct SORVAN_PACKED CD_TEXT_ENTRY {
    uint8_t packType; /**< 0: SORVAN_CD_TEXT_* */
    uint8_t track;    /**< 1: 0 the album, 1 .. 99 a track */
    char text[160];   /**< 2 */
} CD_TEXT_ENTRY;

/** Track kinds of SESSION_AT_ONCE_OPTIONS. */
enum {
    SORVAN_TRACK_KIND_BY_NAME = 0, /**< as export 3012: a name holding ".wav" is audio */
    SORVAN_TRACK_KIND_AUDIO = 1,   /**< a wave file of CD audio, whatever its name */
    SORVAN_TRACK_KIND_DATA = 2     /**< data sectors, whatever its name */
};

/**
 * What export 4200 adds to a track list: 501 bytes.
 */
typedef struct SORVAN_PACKED SESSION_AT_ONCE_OPTIONS {
    uint8_t trackKinds[SORVAN_MAX_SESSION_TRACKS]; /**<   0: SORVAN_TRACK_KIND_* */
    /**
     * 100: the whole pre-gap of each track in sectors, 0 (gapless) and up;
     * -1: 150 plus the record's extra pre-gap. The first track's is at
     * least 150.
     */
    int32_t pregaps[SORVAN_MAX_SESSION_TRACKS];
    uint8_t keepLastPostGap; /**< 500: 1: the last record's post-gap as given (0: 600 sectors, as 3012) */
} SESSION_AT_ONCE_OPTIONS;

SORVAN_STATIC_ASSERT(sizeof(CD_TEXT_ENTRY) == 162, "CD_TEXT_ENTRY is 162 bytes");
SORVAN_STATIC_ASSERT(sizeof(SESSION_AT_ONCE_OPTIONS) == 501, "SESSION_AT_ONCE_OPTIONS is 501 bytes");

/**
 * 4200: burns a whole session from the track list as 3012 does, with the
 * options (NULL: those of 3012) and CD-TEXT (cdTextCount entries; 0 for
 * none) written into the lead-in. A track of no sector is refused.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceEx(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, uint8_t testWrite,
    uint8_t multiSession, uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds, const SESSION_AT_ONCE_OPTIONS* options,
    const CD_TEXT_ENTRY* cdText, int32_t cdTextCount);

/**
 * 4201: the CD-TEXT packs of the disc (READ TOC format 5), 18 bytes each,
 * into a buffer of bufferLength bytes; *packCount receives their number,
 * 0 for a disc without CD-TEXT. A buffer too small for them fails with
 * EN_INVALID_PARAMETER and *packCount set.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ReadCdText(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, uint8_t* buffer, int32_t bufferLength, int32_t* packCount);

/**
 * 4202: the text of one pack type and track (0: the album) in CD-TEXT
 * packs, NUL-terminated into text (textLength bytes, cut to fit); returns
 * its length before cutting, 0 when absent. Packs whose CRC is wrong are
 * left out.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdText_GetText(
    const uint8_t* packs, int32_t packCount, uint8_t packType, uint8_t track, char* text, int32_t textLength);

/**
 * 4203: reads count (1 to 26) raw 2352-byte audio sectors from lba into
 * buffer (count * 2352 bytes), with READ CD as a drive returns them; a
 * sector the drive cannot read fails the call with its sense.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ReadAudioSectors(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, int32_t lba, int32_t count, uint8_t* buffer);

/**
 * 4204: the formatted Q sub-channel of the sector at lba (READ CD, 16
 * bytes: CONTROL/ADR, TNO, INDEX, the relative and absolute times, CRC),
 * as the drive gives it; a rip finds the pre-gap (index 0) before a track
 * with it.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_ReadSubChannelQ(
    void* handle, char* errorText, int32_t errorTextLength, int32_t* osError, ScsiFailureInfo* failure, int32_t lba, uint8_t* q);

/* One source to several drives (4400-4404)                                 */
/* A fan-out reads an image tree (built), a file or a pipe once for up to   */
/* 64 burns at the same time: create it for the number of drives, then run  */
/* Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut once per drive, each on a */
/* thread of its own with its own handle (its events come through that      */
/* handle's callback), consumer 0 to consumers - 1. The source is read into */
/* a ring of ringSizeInMB MiB (0: 32): a drive ahead of the others waits    */
/* while the slowest has not read what the ring holds, so a slow drive      */
/* holds the others back only as far as the ring and its own cache allow. A */
/* burn that fails or is cancelled gives up its place at once and holds the */
/* others back no more; a source that cannot be read fails every burn that  */
/* needs the bytes. A consumer reads the source once: it cannot be burned   */
/* again. Release the fan-out with Sorvan_Destroy after every burn on it has */
/* returned; the caller's tree and pipe stay the caller's.                  */
/* ------------------------------------------------------------------------ */

/** 4400: a fan-out over a built image tree (the tree must outlive it); each burn of it, as 3009 of the tree, refuses
 *  a disc whose next writable address is not the tree's start block before writing anything. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromTree(
    void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError, void* tree, int32_t consumers, int32_t ringSizeInMB);

/** 4401: a fan-out over a file, read as one data track. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromFile(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* fileName, int32_t consumers, int32_t ringSizeInMB);

/** 4402: a fan-out over sizeHigh:sizeLow bytes of the caller's pipe (as 3011 takes it). */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromPipe(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    void* pipeHandle, uint32_t sizeLow, uint32_t sizeHigh, int32_t consumers, int32_t ringSizeInMB);

/** 4403: burns one consumer's copy of the fan-out's source as a data track, track-at-once, as 3009 does. */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_TrackAtOnceFromFanOut(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* fanOut, int32_t consumer, uint8_t isXA, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

/** 4404: the bytes read from the source so far (low 32 bits; the high ones through high): each byte is read once. */
SORVAN_API uint32_t SORVAN_CDECL Sorvan_FanOut_GetSourceSizeRead(void* fanOut, uint32_t* high);

/* ------------------------------------------------------------------------ */
/* One session to several drives (4415-4429)                                */
/* A session fan-out reads the files of a cue sheet, a grabbed image or a   */
/* track list once for up to 64 session-at-once burns at the same time, the */
/* tracks one after the other as one source, as 4400 does for one track:    */
/* create it for the number of drives, then run                             */
/* Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut once per drive, each on */
/* a thread of its own with its own handle. The sheet, the image or the     */
/* list is checked in full when the fan-out is made (EN_INVALID_PARAMETER   */
/* with the cause, as 4151, 4153 and 4200 check them);                      */
/* Sorvan_FanOut_GetSourceSizeRead counts the bytes of every track read so  */
/* far; Sorvan_Destroy releases it.                                         */
/* ------------------------------------------------------------------------ */

/** 4415: a fan-out over a cue sheet's session (as 4150 burns it). */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromCueSheet(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* cueSheet, int32_t consumers, int32_t ringSizeInMB);

/** 4416: a fan-out over a grabbed image, named by its media descriptor file (as 4152 burns it: a CD's sessions in turn, a DVD's parts). */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromImage(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    const char* descriptor, int32_t consumers, int32_t ringSizeInMB);

/**
 * 4417: a fan-out over the session of a track list, with the options and
 * CD-TEXT of Sorvan_CdvdBurnerGrabber_SessionAtOnceEx (options NULL: as
 * 3012). Every file is opened and every record checked here; the library
 * fills isAudio and lengthInSectors of trackList->trackCount records (and
 * the last post-gap, as 3012 and 4200 do). The list may be reused or freed
 * once the call returns.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_FanOut_CreateFromTrackList(void** fanOut, char* errorText, int32_t errorTextLength, int32_t* osError,
    SESSION_AT_ONCE_TRACK_LIST* trackList, uint8_t isXA, const SESSION_AT_ONCE_OPTIONS* options, const CD_TEXT_ENTRY* cdText,
    int32_t cdTextCount, int32_t consumers, int32_t ringSizeInMB);

/**
 * 4418: burns one consumer's copy of a session fan-out (4415 to 4417) onto
 * the blank in the drive, as 4150 and 4152 burn the sheet or the image:
 * a CD session at once with the events of Sorvan_CdvdBurnerGrabber_SessionAtOnce,
 * a DVD image as one track (close the session afterwards). A fan-out of one
 * track (4400 to 4402) is refused with EN_INVALID_PARAMETER; it is burned
 * with 4403.
 */
SORVAN_API int32_t SORVAN_CDECL Sorvan_CdvdBurnerGrabber_SessionAtOnceFromFanOut(void* handle, char* errorText, int32_t errorTextLength,
    int32_t* osError, ScsiFailureInfo* failure, void* fanOut, int32_t consumer, uint8_t testWrite, uint8_t multiSession,
    uint32_t progressIntervalSeconds, uint32_t bufferIntervalSeconds);

#ifdef __cplusplus
}
#endif

#endif /* SORVAN_H */
